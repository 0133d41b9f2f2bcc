/*
 * Turns the program's argument list into one of three results: a start request with checked site
 * options and window flags, an error message that ends with the usage line, or the text that help
 * or version prints. The help text is built on each call from the build's version and default
 * hosts. Parsing stops at the first help, version or bad argument, so arguments after it are never
 * looked at.
 */
#include "app/app_context.h"

#include "catalogue/build_config.h"
#include "settings/setting_words.h"

namespace lumavex {

namespace {

// Appended to every error message that parse_command_line returns and embedded in the help text;
// it lists each option the parser takes except the short -h.
const char* const usage = "usage: lumavex [--site-root http(s)://HOST[:PORT]|demo] [--update-host HOST[:PORT]|demo] "
                          "[--settings] [--downloads] [--shelf] [--help] [--version]";

// The defaults shown come from the build constants, and the text says the settings file's values
// come before them.
std::string help_text()
{
    return std::string("Lumavex ") + build::version_text
        + ": browse a Chinese web-novel catalogue site, see covers and download novels.\n\n" + usage
        + "\n\n"
          "  --site-root URL       the catalogue site's scheme and host, or demo for the bundled demo\n"
          "                        catalogue (default: site_root of the settings file, else "
        + build::site_root
        + ")\n"
          "  --update-host HOST    host[:port] of the maker's version page, or demo (default: update_host\n"
          "                        of the settings file, else "
        + build::update_host
        + ")\n"
          "  --settings            open the settings window (设置) at start\n"
          "  --downloads           open the downloads window (下载) at start\n"
          "  --shelf               open the shelf (书架) at start\n"
          "  --help                show this help and exit\n"
          "  --version             show the version and exit\n";
}

} // namespace

std::variant<StartRequest, std::string, InfoRequest> parse_command_line(const std::vector<std::string>& arguments)
{
    StartRequest request;
    // Example: {"--shelf", "--site-root", "demo"} sets open_shelf and stores the checked "demo"
    // under site_root; {"--site-root"} alone returns "--site-root needs a value" followed by the
    // usage line.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h")
            return InfoRequest{help_text()};
        if (option == "--version")
            return InfoRequest{std::string("lumavex ") + build::version_text + "\n"};
        if (option == "--settings") {
            request.open_settings = true;
            continue;
        }
        if (option == "--downloads") {
            request.open_downloads = true;
            continue;
        }
        if (option == "--shelf") {
            request.open_shelf = true;
            continue;
        }
        // Any other word, positional ones included, ends parsing with an error.
        if (option != "--site-root" && option != "--update-host")
            return "unknown argument \"" + option + "\"\n" + usage;
        if (i + 1 >= arguments.size())
            return option + " needs a value\n" + usage;
        // The pre-increment consumes the value, so the loop never reads it again as an option.
        const std::string& value = arguments[++i];
        const SettingKey key = option == "--site-root" ? SettingKey::site_root : SettingKey::update_host;
        const CheckedValue checked = check_setting(key, value);
        if (!checked.ok())
            return option + " " + describe_problem(checked.problem, value) + "\n" + usage;
        // The checked value is stored, not the raw argument; a repeated option overwrites the
        // earlier one, so the last one given wins.
        request.options[key] = checked.value;
    }
    return request;
}

} // namespace lumavex
