#include "app/app_context.h"

#include "platform/codepage.h"
#include "web/url_split.h"

#ifndef LUMAVEX_SITE_ROOT
#define LUMAVEX_SITE_ROOT "http://127.0.0.1:8391"
#endif
#ifndef LUMAVEX_UPDATE_HOST
#define LUMAVEX_UPDATE_HOST "127.0.0.1:8391"
#endif

namespace lumavex {

namespace {

const char* const usage = "usage: lumavex [--site-root http(s)://HOST[:PORT]] [--update-host HOST[:PORT]]";

// A site root is a scheme and a host with nothing after them but a slash, which is dropped.
std::variant<Text, std::string> site_root_from(const std::string& value)
{
    std::string root = value;
    if (root.ends_with('/'))
        root.pop_back();
    const Text text = from_utf8(root);
    const auto parts = split_url(text);
    const std::size_t after_scheme = root.find("://");
    if (!parts || after_scheme == std::string::npos || root.find_first_of("/?#", after_scheme + 3) != std::string::npos
        || root.find('@') != std::string::npos)
        return "--site-root needs http://HOST[:PORT] or https://HOST[:PORT] without a path, not \"" + value + "\"";
    return text;
}

std::variant<Text, std::string> update_host_from(const std::string& value)
{
    const Text text = from_utf8(value);
    if (value.empty() || value.find_first_of("/?#@") != std::string::npos
        || !split_url(from_utf8("http://" + value + "/")))
        return "--update-host needs HOST or HOST:PORT, not \"" + value + "\"";
    return text;
}

} // namespace

AppContext default_app_context()
{
    return {from_utf8(LUMAVEX_SITE_ROOT), from_utf8(LUMAVEX_UPDATE_HOST)};
}

std::variant<AppContext, std::string> parse_command_line(const std::vector<std::string>& arguments)
{
    AppContext context = default_app_context();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option != "--site-root" && option != "--update-host")
            return "unknown argument \"" + option + "\"\n" + usage;
        if (i + 1 >= arguments.size())
            return option + " needs a value\n" + usage;
        const std::string& value = arguments[++i];
        const auto parsed = option == "--site-root" ? site_root_from(value) : update_host_from(value);
        if (const auto* error = std::get_if<std::string>(&parsed))
            return *error + "\n" + usage;
        (option == "--site-root" ? context.site_root : context.update_host) = std::get<Text>(parsed);
    }
    return context;
}

} // namespace lumavex
