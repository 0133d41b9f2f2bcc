#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lumavex {

// The keys of the settings file, in the order they are listed.
enum class SettingKey {
    site_root,
    update_host,
    proxy,
    download_folder,
    search_jobs,
    max_transfers,
    resume_on_start,
    check_updates_on_start, // a quiet check of the shelf for updates after start, at most once a day
    serve_listen,   // where the shelf's catalogue listens: HOST:PORT; empty: the front end's own choice
    serve_password, // the catalogue's password, made on first use
};

inline constexpr std::array<SettingKey, 10> setting_keys = {
    SettingKey::site_root,       SettingKey::update_host,     SettingKey::proxy,
    SettingKey::download_folder, SettingKey::search_jobs,     SettingKey::max_transfers,
    SettingKey::resume_on_start, SettingKey::check_updates_on_start, SettingKey::serve_listen,
    SettingKey::serve_password};

// The key as the file and the command line write it ("site_root").
std::string_view key_name(SettingKey key);
std::optional<SettingKey> key_named(std::string_view name);

// The value of site_root and update_host that names the bundled demo catalogue, which the
// program serves itself.
inline constexpr std::string_view demo_value = "demo";
inline constexpr int max_search_jobs = 16;
// Downloads that run at once, at most (the transfer session's own limit).
inline constexpr int max_transfers_setting = 4;

// How the file writes a key's value: a text in quotes, a whole number, or true / false.
enum class SettingForm { text, number, flag };
SettingForm form_of(SettingKey key);

// What is wrong with a value.
enum class ValueProblem {
    none,
    site_root,           // neither demo nor http(s)://HOST[:PORT]
    update_host,         // neither demo nor HOST[:PORT]
    proxy,               // not HOST:PORT
    proxy_credentials,   // a user name or password before the proxy's host: not supported
    folder_not_absolute, // a folder that is no absolute path
    folder_not_utf8,     // a folder whose name is not UTF-8, which the file cannot hold
    search_jobs,         // not a whole number from 1 to max_search_jobs
    max_transfers,       // not a whole number from 1 to max_transfers_setting
    flag,                // neither true nor false
    listen_address,      // serve_listen: neither empty nor a numeric IPv4 HOST:PORT or [IPv6]:PORT
    serve_password,      // serve_password: not 16 to 128 printable ASCII characters without spaces
    not_flag,            // in the file: another kind of value where true or false belongs
    not_text,            // in the file: another kind of value where text belongs
    not_number,          // in the file: another kind of value where a whole number belongs
};

// A value (UTF-8) as it is stored and used, or what is wrong with it. A site root loses its
// trailing slash; a proxy given as http://HOST:PORT loses its scheme; an empty proxy is none.
struct CheckedValue {
    std::string value;
    ValueProblem problem = ValueProblem::none;
    bool ok() const { return problem == ValueProblem::none; }
};
CheckedValue check_setting(SettingKey key, std::string_view value);

// The value the program uses when neither the command line nor the file gives one: the
// build's addresses (demo unless it says otherwise), no proxy, the default storage folder,
// four search jobs, two transfers at once, the window's unfinished downloads not resumed at start.
std::string built_in_value(SettingKey key);

} // namespace lumavex
