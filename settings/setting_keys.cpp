#include "settings/setting_keys.h"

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

constexpr std::array<std::string_view, setting_keys.size()> key_names = {
    "site_root", "update_host", "proxy", "download_folder", "search_jobs", "max_transfers", "resume_on_start",
    "check_updates_on_start"};

bool is_utf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        char32_t code_point = 0;
        const std::size_t length = utf8_sequence(bytes, code_point);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

CheckedValue problem(ValueProblem kind)
{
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
    if (proxy.find('@') != std::string::npos)
        return problem(ValueProblem::proxy_credentials);
    // A host and an explicit port, nothing else.
    const std::size_t colon = proxy.rfind(':');
    const auto parts = split_url(from_utf8("http://" + proxy + "/"));
    if (colon == std::string::npos || colon + 1 == proxy.size() || proxy.find_first_of("/?# \t") != std::string::npos
        || !is_utf8(proxy) || !parts || parts->host.empty() || parts->port <= 0 || parts->port > 65535)
        return problem(ValueProblem::proxy);
    return {proxy};
}

CheckedValue check_folder(std::string_view value)
{
    if (!is_utf8(value))
        return problem(ValueProblem::folder_not_utf8);
    if (value.empty() || value.find('\0') != std::string_view::npos
        || !std::filesystem::path(std::u8string(value.begin(), value.end())).is_absolute())
        return problem(ValueProblem::folder_not_absolute);
    return {std::string(value)};
}

CheckedValue check_count(std::string_view value, int most, ValueProblem out_of_range)
{
    int count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || count < 1 || count > most)
        return problem(out_of_range);
    return {std::to_string(count)};
}

} // namespace

std::string_view key_name(SettingKey key)
{
    return key_names[static_cast<std::size_t>(key)];
}

std::optional<SettingKey> key_named(std::string_view name)
{
    for (const SettingKey key : setting_keys)
        if (key_name(key) == name)
            return key;
    return std::nullopt;
}

CheckedValue check_setting(SettingKey key, std::string_view value)
{
    switch (key) {
    case SettingKey::site_root:
        if (value == demo_value)
            return {std::string(value)};
        if (!is_utf8(value) || std::holds_alternative<std::string>(parse_site_root(std::string(value))))
            return problem(ValueProblem::site_root);
        return {to_utf8(std::get<Text>(parse_site_root(std::string(value))))};
    case SettingKey::update_host:
        if (value == demo_value)
            return {std::string(value)};
        if (!is_utf8(value) || std::holds_alternative<std::string>(parse_update_host(std::string(value))))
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
    }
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
        return SettingForm::text;
    }
    return SettingForm::text;
}

} // namespace lumavex
