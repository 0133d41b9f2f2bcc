/*
 * Names, checks and gives defaults for the settings. key_names maps each SettingKey, by its
 * numeric value, to the name used in the file. check_setting tests a text against a key and
 * returns either the text to store, normalised for some keys, or a ValueProblem. built_in_value
 * and form_of give each key's default and how it is entered.
 */
#include "settings/setting_keys.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "catalogue/build_config.h"
#include "catalogue/site_options.h"
#include "platform/codepage.h"
#include "platform/printable_text.h"
#include "platform/user_folders.h"
#include "web/url_split.h"

namespace lumavex {

namespace {

// key_name indexes this array by the key's numeric value, so the names stand in the enumeration's
// order.
constexpr std::array<std::string_view, setting_keys.size()> key_names = {
    "site_root", "update_host", "proxy", "download_folder", "search_jobs", "max_transfers", "resume_on_start",
    "check_updates_on_start", "serve_listen", "serve_password"};

bool is_utf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        char32_t code_point = 0;
        // A length of 0 from utf8_sequence ends the check with failure.
        const std::size_t length = utf8_sequence(bytes, code_point);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

CheckedValue problem(ValueProblem kind)
{
    // An empty value together with the problem found.
    return {{}, kind};
}

CheckedValue check_proxy(std::string_view value)
{
    std::string proxy(value);
    if (proxy.starts_with("http://"))
        proxy.erase(0, 7);
    if (proxy.ends_with('/'))
        proxy.pop_back();
    if (proxy.empty())
        return {};
    // User credentials in the proxy get a problem of their own.
    if (proxy.find('@') != std::string::npos)
        return problem(ValueProblem::proxy_credentials);
    // A host and an explicit port, nothing else.
    const std::size_t colon = proxy.rfind(':');
    const auto parts = split_url(from_utf8("http://" + proxy + "/"));
    // The value needs a colon with text after it, no path, query, fragment or whitespace, and
    // valid UTF-8, and split_url must find a host and a port from 1 to 65535. "proxy:8080" passes;
    // "proxy" and "proxy:" fail.
    if (colon == std::string::npos || colon + 1 == proxy.size() || proxy.find_first_of("/?# \t") != std::string::npos
        || !is_utf8(proxy) || !parts || parts->host.empty() || parts->port <= 0 || parts->port > 65535)
        return problem(ValueProblem::proxy);
    return {proxy};
}

CheckedValue check_folder(std::string_view value)
{
    if (!is_utf8(value))
        return problem(ValueProblem::folder_not_utf8);
    // Bytes are read as UTF-8 into the path. An empty value or one with a NUL byte counts as not
    // absolute.
    if (value.empty() || value.find('\0') != std::string_view::npos
        || !std::filesystem::path(std::u8string(value.begin(), value.end())).is_absolute())
        return problem(ValueProblem::folder_not_absolute);
    return {std::string(value)};
}

CheckedValue check_count(std::string_view value, int most, ValueProblem out_of_range)
{
    int count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    // from_chars must use up the whole text, so " 3" and "+3" fail. "03" passes and is stored as
    // "3".
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || count < 1 || count > most)
        return problem(out_of_range);
    return {std::to_string(count)};
}

// Empty, or a numeric address and a port as the shelf's catalogue listens on.
CheckedValue check_listen(std::string_view value)
{
    // Empty means no address is set.
    if (value.empty())
        return {};
    std::string host;
    std::string_view port;
    if (value.starts_with('[')) {
        const std::size_t close = value.find("]:");
        if (close == std::string_view::npos)
            return problem(ValueProblem::listen_address);
        host = value.substr(1, close - 1);
        port = value.substr(close + 2);
    } else {
        const std::size_t colon = value.rfind(':');
        if (colon == std::string_view::npos || value.find(':') != colon)
            return problem(ValueProblem::listen_address);
        host = value.substr(0, colon);
        port = value.substr(colon + 1);
    }
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    in6_addr address{};
    // in6_addr is large enough for either family. Only numeric addresses pass; host names are
    // refused.
    const bool numeric = ::inet_pton(AF_INET, host.c_str(), &address) == 1 || ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
    if (!numeric || port.empty() || error != std::errc() || end != port.data() + port.size() || number > 65535)
        return problem(ValueProblem::listen_address);
    return {std::string(value)};
}

// The catalogue's password: long enough to be no guess, and typeable on any keyboard.
CheckedValue check_serve_password(std::string_view value)
{
    constexpr std::size_t shortest = 16; // 16 letters of even a small alphabet are past 64 bits
    constexpr std::size_t longest = 128;
    // Only 0x21 to 0x7e pass: printable ASCII without space. Bytes of 0x80 and above fail whether
    // char is signed or not.
    const bool printable = std::all_of(value.begin(), value.end(), [](char c) { return c > 0x20 && c < 0x7f; });
    // Length from 16 to 128 characters; the generated 24-character password fits.
    if (value.size() < shortest || value.size() > longest || !printable)
        return problem(ValueProblem::serve_password);
    return {std::string(value)};
}

} // namespace

std::string_view key_name(SettingKey key)
{
    return key_names[static_cast<std::size_t>(key)];
}

std::optional<SettingKey> key_named(std::string_view name)
{
    // A linear search; an unknown name gives nullopt.
    for (const SettingKey key : setting_keys)
        if (key_name(key) == name)
            return key;
    return std::nullopt;
}

CheckedValue check_setting(SettingKey key, std::string_view value)
{
    switch (key) {
    case SettingKey::site_root:
        // demo_value is stored as it is for both the site root and the update host.
        if (value == demo_value)
            return {std::string(value)};
        if (!is_utf8(value))
            return problem(ValueProblem::site_root);
        // The site root is stored in the form parse_site_root gives back, converted to UTF-8.
        if (const Outcome<Text> root = parse_site_root(std::string(value)); root.ok())
            return {to_utf8(root.value())};
        return problem(ValueProblem::site_root);
    case SettingKey::update_host:
        if (value == demo_value)
            return {std::string(value)};
        if (!is_utf8(value) || !parse_update_host(std::string(value)).ok())
            return problem(ValueProblem::update_host);
        return {std::string(value)};
    case SettingKey::proxy:
        return check_proxy(value);
    case SettingKey::download_folder:
        return check_folder(value);
    case SettingKey::search_jobs:
        return check_count(value, max_search_jobs, ValueProblem::search_jobs);
    case SettingKey::max_transfers:
        return check_count(value, max_transfers_setting, ValueProblem::max_transfers);
    case SettingKey::resume_on_start:
    case SettingKey::check_updates_on_start:
        if (value == "true" || value == "false")
            return {std::string(value)};
        return problem(ValueProblem::flag);
    case SettingKey::serve_listen:
        return check_listen(value);
    case SettingKey::serve_password:
        return check_serve_password(value);
    }
    // Reached only with a value that is none of the enumerators.
    return problem(ValueProblem::not_text);
}

std::string built_in_value(SettingKey key)
{
    switch (key) {
    case SettingKey::site_root:
        return build::site_root;
    case SettingKey::update_host:
        return build::update_host;
    case SettingKey::proxy:
        return {};
    case SettingKey::download_folder: {
        // The default storage folder as UTF-8 bytes.
        const std::u8string folder = default_storage_folder().u8string();
        return std::string(folder.begin(), folder.end());
    }
    case SettingKey::search_jobs:
        return "4";
    case SettingKey::max_transfers:
        return "2";
    case SettingKey::resume_on_start:
    case SettingKey::check_updates_on_start:
        return "false";
    case SettingKey::serve_listen:   // the command line: 127.0.0.1:8399; the window: the first
    case SettingKey::serve_password: // non-loopback address; no password until one is made
        return {};
    }
    return {};
}

SettingForm form_of(SettingKey key)
{
    switch (key) {
    case SettingKey::search_jobs:
    case SettingKey::max_transfers:
        return SettingForm::number;
    case SettingKey::resume_on_start:
    case SettingKey::check_updates_on_start:
        return SettingForm::flag;
    case SettingKey::site_root:
    case SettingKey::update_host:
    case SettingKey::proxy:
    case SettingKey::download_folder:
    case SettingKey::serve_listen:
    case SettingKey::serve_password:
        return SettingForm::text;
    }
    // Reached only with a value that is none of the enumerators.
    return SettingForm::text;
}

} // namespace lumavex
