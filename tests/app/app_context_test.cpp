/*
 * Checks the three outcomes of parse_command_line. A StartRequest carries the setting overrides
 * and the settings-window flag. An InfoRequest carries the text for --version or --help. A plain
 * string is an error message that names the bad argument and includes the usage text.
 */
#include <gtest/gtest.h>

#include "support/text_printer.h"

#include "app/app_context.h"
#include "platform/codepage.h"

using namespace lumavex;

// With no arguments there are no overrides, so nothing on the command line decides a setting.
TEST(CommandLine, AddressesAndErrors)
{
    const auto defaults = parse_command_line({});
    ASSERT_TRUE(std::holds_alternative<StartRequest>(defaults));
    EXPECT_TRUE(std::get<StartRequest>(defaults).options.empty()) << "the settings file and the built-in values decide";
    EXPECT_FALSE(std::get<StartRequest>(defaults).open_settings);

    const auto aimed = parse_command_line({"--site-root", "https://books.example:8443/", "--update-host", "maker.example:81"});
    ASSERT_TRUE(std::holds_alternative<StartRequest>(aimed));
    EXPECT_EQ(std::get<StartRequest>(aimed).options,
              (SettingOverrides{{SettingKey::site_root, "https://books.example:8443"}, // the slash is dropped
                                {SettingKey::update_host, "maker.example:81"}}));

    // The menu entry's action: the bundled demo and the settings window.
    const auto demo = parse_command_line({"--settings", "--site-root", "demo", "--update-host", "demo"});
    ASSERT_TRUE(std::holds_alternative<StartRequest>(demo));
    EXPECT_TRUE(std::get<StartRequest>(demo).open_settings);
    EXPECT_EQ(std::get<StartRequest>(demo).options,
              (SettingOverrides{{SettingKey::site_root, "demo"}, {SettingKey::update_host, "demo"}}));

    const struct {
        std::vector<std::string> arguments;
        const char* names; // a word the message must hold
    } bad[] = {
        {{"--site-root"}, "needs a value"},
        {{"--site-root", "ftp://books.example"}, "--site-root"},
        {{"--site-root", "http://books.example/sub"}, "--site-root"},
        {{"--site-root", "books.example"}, "--site-root"},
        {{"--update-host", "maker.example/x"}, "--update-host"},
        {{"--update-host", "maker.example:99999"}, "--update-host"},
        {{"--verbose"}, "unknown argument"},
    };
    // Read in order: a bad value before --help is reported; --help and --version end the reading.
    const auto help = parse_command_line({"--site-root", "nonsense", "--help"});
    // Reading stops at the bad value, so --help is never reached and an error string comes back
    // instead of the usage.
    ASSERT_TRUE(std::holds_alternative<std::string>(help)) << "the bad value comes first";
    const auto version = parse_command_line({"--version"});
    ASSERT_TRUE(std::holds_alternative<InfoRequest>(version));
    EXPECT_EQ(std::get<InfoRequest>(version).text, "lumavex 1.05\n");
    // A valid option before --help does not stop the usage text from being returned.
    const auto usage = parse_command_line({"--update-host", "h:1", "--help"});
    ASSERT_TRUE(std::holds_alternative<InfoRequest>(usage));
    EXPECT_NE(std::get<InfoRequest>(usage).text.find("--site-root URL"), std::string::npos);
    // Each bad case must return an error string, not a request, containing both its word and the
    // usage.
    for (const auto& c : bad) {
        const auto parsed = parse_command_line(c.arguments);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.arguments.front();
        EXPECT_NE(std::get<std::string>(parsed).find(c.names), std::string::npos) << std::get<std::string>(parsed);
        EXPECT_NE(std::get<std::string>(parsed).find("usage:"), std::string::npos);
    }
}
