#include "app/app_context.h"

#include "catalogue/build_config.h"

namespace lumavex {

namespace {

const char* const usage =
    "usage: lumavex [--site-root http(s)://HOST[:PORT]] [--update-host HOST[:PORT]] [--help] [--version]";

std::string help_text()
{
    return std::string("Lumavex ") + build::version_text
        + ": browse a Chinese web-novel catalogue site, see covers and download novels.\n\n" + usage
        + "\n\n"
          "  --site-root URL       the catalogue site's scheme and host (default " + build::site_root + ")\n"
          "  --update-host HOST    host[:port] of the maker's version page (default " + build::update_host + ")\n"
          "  --help                show this help and exit\n"
          "  --version             show the version and exit\n";
}

} // namespace

AppContext default_app_context()
{
    return default_site_options();
}

std::variant<AppContext, std::string, InfoRequest> parse_command_line(const std::vector<std::string>& arguments)
{
    AppContext context = default_app_context();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--help" || option == "-h")
            return InfoRequest{help_text()};
        if (option == "--version")
            return InfoRequest{std::string("lumavex ") + build::version_text + "\n"};
        if (option != "--site-root" && option != "--update-host")
            return "unknown argument \"" + option + "\"\n" + usage;
        if (i + 1 >= arguments.size())
            return option + " needs a value\n" + usage;
        const std::string& value = arguments[++i];
        const auto parsed = option == "--site-root" ? parse_site_root(value) : parse_update_host(value);
        if (const auto* error = std::get_if<std::string>(&parsed))
            return *error + "\n" + usage;
        (option == "--site-root" ? context.site_root : context.update_host) = std::get<Text>(parsed);
    }
    return context;
}

} // namespace lumavex
