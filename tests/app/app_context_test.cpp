#include <gtest/gtest.h>

#include "support/text_printer.h"

#include "app/app_context.h"
#include "platform/codepage.h"

using namespace lumavex;

TEST(CommandLine, AddressesAndErrors)
{
    const auto defaults = parse_command_line({});
    ASSERT_TRUE(std::holds_alternative<AppContext>(defaults));
    EXPECT_EQ(std::get<AppContext>(defaults).site_root, default_app_context().site_root);

    const auto aimed = parse_command_line({"--site-root", "https://books.example:8443/", "--update-host", "maker.example:81"});
    ASSERT_TRUE(std::holds_alternative<AppContext>(aimed));
    EXPECT_EQ(std::get<AppContext>(aimed).site_root, from_utf8("https://books.example:8443")) << "the slash is dropped";
    EXPECT_EQ(std::get<AppContext>(aimed).update_host, from_utf8("maker.example:81"));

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
    ASSERT_TRUE(std::holds_alternative<std::string>(help)) << "the bad value comes first";
    const auto version = parse_command_line({"--version"});
    ASSERT_TRUE(std::holds_alternative<InfoRequest>(version));
    EXPECT_EQ(std::get<InfoRequest>(version).text, "lumavex 1.05\n");
    const auto usage = parse_command_line({"--update-host", "h:1", "--help"});
    ASSERT_TRUE(std::holds_alternative<InfoRequest>(usage));
    EXPECT_NE(std::get<InfoRequest>(usage).text.find("--site-root URL"), std::string::npos);
    for (const auto& c : bad) {
        const auto parsed = parse_command_line(c.arguments);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.arguments.front();
        EXPECT_NE(std::get<std::string>(parsed).find(c.names), std::string::npos) << std::get<std::string>(parsed);
        EXPECT_NE(std::get<std::string>(parsed).find("usage:"), std::string::npos);
    }
}
