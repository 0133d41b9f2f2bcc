#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

// toml++ compiled into this file alone, reporting failures as values.
#define TOML_EXCEPTIONS 0
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include "platform/user_folders.h"

namespace lumavex {

namespace {

const char* const file_heading = "# Lumavex settings, written by its settings window and by `lumavex-cli config`.\n"
                                 "# `lumavex-cli config list` shows every key, its value and where the value comes from.\n\n";

struct FileText {
    bool exists = false;
    int os_error = 0;
    std::string bytes;
};

FileText read_whole(const std::filesystem::path& path)
{
    FileText text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            text.exists = true;
            text.os_error = errno;
        }
        return text;
    }
    text.exists = true;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            text.os_error = errno;
            break;
        }
    }
    ::close(fd);
    return text;
}

// The key a line of the file sets ("site_root = ..."), for naming it where the line is no
// TOML; empty when the line sets none.
std::string key_of_line(const std::string& bytes, std::uint32_t line)
{
    std::size_t start = 0;
    for (std::uint32_t n = 1; n < line && start != std::string::npos; ++n) {
        start = bytes.find('\n', start);
        if (start != std::string::npos)
            ++start;
    }
    if (start == std::string::npos)
        return {};
    const std::string text = bytes.substr(start, bytes.find('\n', start) - start);
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        return {};
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t", equals == 0 ? 0 : equals - 1);
    if (first == std::string::npos || last == std::string::npos || first > last)
        return {};
    std::string key = text.substr(first, last - first + 1);
    for (const char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return {};
    return key;
}

// The value of a node as text for checking: a string as it is, a whole number in decimal.
struct NodeValue {
    std::optional<std::string> text;
    std::optional<std::int64_t> number;
    std::optional<bool> flag;
};

NodeValue value_of(const toml::node& node)
{
    NodeValue value;
    if (const auto* string = node.as_string())
        value.text = string->get();
    else if (const auto* integer = node.as_integer())
        value.number = integer->get();
    else if (const auto* boolean = node.as_boolean())
        value.flag = boolean->get();
    return value;
}

std::string system_words(int os_error)
{
    return std::strerror(os_error);
}

// Writes `bytes` to `path` through a temporary file beside it that then replaces it; the
// mode of a file that is replaced is kept.
SettingsWrite write_replacing(const std::filesystem::path& path, const std::string& bytes)
{
    SettingsWrite result;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        result.os_error = error.value();
        result.failed = path.parent_path();
        return result;
    }
    mode_t mode = 0666;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;
    std::filesystem::path temporary = path;
    temporary += ".new-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto fail = [&](int os_error, const std::filesystem::path& where) {
        result.os_error = os_error;
        result.failed = where;
        ::unlink(temporary.c_str());
        return result;
    };
    if (fd < 0)
        return fail(errno, temporary);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int os_error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return fail(os_error, temporary);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        const int os_error = errno;
        ::close(fd);
        return fail(os_error, temporary);
    }
    if (::close(fd) != 0)
        return fail(errno, temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno, path);
    return result;
}

} // namespace

std::filesystem::path settings_file_path()
{
    const std::string folder = user_config_folder();
    return std::filesystem::path(std::u8string(folder.begin(), folder.end())) / "lumavex" / "config.toml";
}

SettingsFile read_settings_file(const std::filesystem::path& path)
{
    SettingsFile file;
    file.path = path;
    const FileText text = read_whole(path);
    file.exists = text.exists;
    if (text.os_error != 0) {
        file.warnings.push_back({.kind = SettingsWarning::Kind::unreadable, .file = path, .detail = system_words(text.os_error)});
        return file;
    }
    if (!text.exists)
        return file;

    toml::parse_result parsed = toml::parse(text.bytes);
    if (!parsed) {
        const toml::parse_error& error = parsed.error();
        const auto line = static_cast<std::uint32_t>(error.source().begin.line);
        file.not_toml = true;
        file.warnings.push_back({.kind = SettingsWarning::Kind::not_toml,
                                 .file = path,
                                 .line = line,
                                 .key = key_of_line(text.bytes, line),
                                 .detail = std::string(error.description())});
        return file;
    }
    for (auto&& [name, node] : parsed.table()) {
        const auto line = static_cast<std::uint32_t>(name.source().begin.line);
        const std::optional<SettingKey> key = key_named(name.str());
        if (!key) {
            file.warnings.push_back(
                {.kind = SettingsWarning::Kind::unknown_key, .file = path, .line = line, .key = std::string(name.str())});
            continue;
        }
        const NodeValue value = value_of(node);
        SettingsWarning warning{.kind = SettingsWarning::Kind::bad_value, .file = path, .line = line, .key = std::string(name.str())};
        CheckedValue checked;
        if (form_of(*key) == SettingForm::number) {
            // A number, as the file writes it.
            if (!value.number) {
                warning.problem = ValueProblem::not_number;
                file.warnings.push_back(warning);
                continue;
            }
            checked = check_setting(*key, std::to_string(*value.number));
            warning.value = std::to_string(*value.number);
        } else if (form_of(*key) == SettingForm::flag) {
            if (!value.flag) {
                warning.problem = ValueProblem::not_flag;
                file.warnings.push_back(warning);
                continue;
            }
            checked = check_setting(*key, *value.flag ? "true" : "false");
        } else {
            if (!value.text) {
                warning.problem = ValueProblem::not_text;
                file.warnings.push_back(warning);
                continue;
            }
            checked = check_setting(*key, *value.text);
            if (checked.problem != ValueProblem::proxy_credentials)
                warning.value = *value.text;
        }
        if (!checked.ok()) {
            warning.problem = checked.problem;
            file.warnings.push_back(warning);
            continue;
        }
        file.values[*key] = checked.value;
    }
    // The parser hands the keys out sorted by name; the warnings follow the file.
    std::stable_sort(file.warnings.begin(), file.warnings.end(),
                     [](const SettingsWarning& a, const SettingsWarning& b) { return a.line < b.line; });
    return file;
}

SettingsWrite change_settings_file(const std::filesystem::path& path, const SettingsChanges& changes)
{
    const FileText text = read_whole(path);
    if (text.os_error != 0)
        return {.os_error = text.os_error, .failed = path};

    toml::table table;
    bool not_toml = false;
    if (text.exists) {
        toml::parse_result parsed = toml::parse(text.bytes);
        if (parsed)
            table = std::move(parsed.table());
        else
            not_toml = true;
    }
    bool changed = not_toml;
    for (const auto& [key, value] : changes) {
        const std::string_view name = key_name(key);
        if (!value) {
            changed = table.erase(name) > 0 || changed;
            continue;
        }
        if (form_of(key) == SettingForm::number) {
            const std::int64_t number = std::stoll(*value);
            const auto* old = table.get_as<std::int64_t>(name);
            changed = changed || old == nullptr || old->get() != number;
            table.insert_or_assign(name, number);
        } else if (form_of(key) == SettingForm::flag) {
            const bool flag = *value == "true";
            const auto* old = table.get_as<bool>(name);
            changed = changed || old == nullptr || old->get() != flag;
            table.insert_or_assign(name, flag);
        } else {
            const auto* old = table.get_as<std::string>(name);
            changed = changed || old == nullptr || old->get() != *value;
            table.insert_or_assign(name, *value);
        }
    }
    if (!changed)
        return {};

    SettingsWrite result;
    if (not_toml) {
        std::filesystem::path aside = path;
        aside += ".broken";
        if (::rename(path.c_str(), aside.c_str()) != 0)
            return {.os_error = errno, .failed = aside};
        result.kept_aside = aside;
    }
    std::ostringstream out;
    out << file_heading
        << toml::toml_formatter(table, toml::format_flags::allow_unicode_strings | toml::format_flags::indentation) << "\n";
    const SettingsWrite written = write_replacing(path, out.str());
    result.os_error = written.os_error;
    result.failed = written.failed;
    return result;
}

} // namespace lumavex
