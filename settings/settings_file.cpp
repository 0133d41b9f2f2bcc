#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string_view>

// toml++ compiled into this file alone, reporting failures as values.
#define TOML_EXCEPTIONS 0
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include "platform/files.h"
#include "platform/user_folders.h"

namespace lumavex {

namespace {

const char* const file_heading = "# Lumavex settings, written by its settings window and by `lumavex-cli config`.\n"
                                 "# `lumavex-cli config list` shows every key, its value and where the value comes from.\n\n";

// The most a settings file may hold: a few lines are all it needs, and a file far larger is
// not one the program or its settings window wrote.
constexpr std::size_t max_settings_bytes = 1024 * 1024;

struct FileText {
    bool exists = false;
    FileReadError error = FileReadError::none;
    int os_error = 0;
    std::string bytes;
};

FileText read_whole(const std::filesystem::path& path)
{
    FileRead read = read_regular_file(path, max_settings_bytes);
    FileText text;
    text.exists = read.error != FileReadError::missing;
    text.error = text.exists ? read.error : FileReadError::none;
    text.os_error = read.os_error;
    text.bytes = std::move(read.bytes);
    return text;
}

// The deepest nesting a settings file may have before the parser is given it: the program's
// own keys are flat, and the parser descends once per level of a dotted key, a table
// header's name or a bracket, so a file of thousands of levels would exhaust the stack.
constexpr std::size_t max_settings_nesting = 64;

// The line of the file where its nesting passes max_settings_nesting: the dots of one line
// and the brackets open at once, outside strings and comments; 0 when it never does.
// Counting every dot of a line is stricter than TOML (a line of many decimal numbers counts
// too); a settings file holds no such line.
std::uint32_t line_nested_too_deeply(std::string_view bytes)
{
    std::uint32_t line = 1;
    std::size_t dots = 0;
    std::size_t open = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            ++line;
            dots = 0;
        } else if (c == '#') {
            while (i + 1 < bytes.size() && bytes[i + 1] != '\n')
                ++i;
        } else if (c == '"' || c == '\'') {
            const std::size_t width = bytes.compare(i, 3, std::string(3, c)) == 0 ? 3 : 1;
            const std::string quote(width, c);
            std::size_t j = i + width;
            while (j < bytes.size() && bytes.compare(j, width, quote) != 0) {
                if (bytes[j] == '\n') {
                    if (width == 1)
                        break; // an unclosed string: the parser says so
                    ++line;
                }
                j += (c == '"' && bytes[j] == '\\') ? 2 : 1;
            }
            if (j >= bytes.size())
                return 0;
            i = bytes[j] == '\n' ? j - 1 : j + width - 1;
        } else if (c == '.') {
            ++dots;
        } else if (c == '[' || c == '{') {
            ++open;
        } else if ((c == ']' || c == '}') && open > 0) {
            --open;
        }
        if (dots + open > max_settings_nesting)
            return line;
    }
    return 0;
}

// Keeps other writers of the settings file (the window, another `config set`) out while the
// file is read, changed and replaced: an exclusive lock on its folder, released when it goes.
class FolderLock final {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_error = errno;
                break;
            }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    int error() const { return m_error; }

private:
    int m_fd;
    int m_error = 0;
};

// A name beside the file for its broken text that names no file yet: NAME.broken-TIME, with
// -2, -3, ... when two fall in the same second.
std::filesystem::path broken_name(const std::filesystem::path& path)
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    for (int n = 1;; ++n) {
        std::filesystem::path aside = path;
        aside += std::string(".broken-") + stamp + (n > 1 ? "-" + std::to_string(n) : std::string());
        struct stat info {};
        if (::lstat(aside.c_str(), &info) != 0)
            return aside;
    }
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

SettingsWriteFailure write_failure(SettingsWriteKind kind, const std::filesystem::path& path, int os_error = 0)
{
    SettingsWriteFailure failure;
    failure.kind = kind;
    failure.path = path;
    failure.os_error = os_error;
    return failure;
}

// Writes `bytes` to `path` through a temporary file beside it that then replaces it; the
// mode of a file that is replaced is kept.
Result<Done, SettingsWriteFailure> write_replacing(const std::filesystem::path& path, const std::string& bytes)
{
    mode_t mode = 0600; // a new file is the user's alone: it names the proxy and the site
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;
    std::filesystem::path temporary = path;
    temporary += ".new-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto fail = [&](int os_error, const std::filesystem::path& where) {
        ::unlink(temporary.c_str());
        return write_failure(SettingsWriteKind::system, where, os_error);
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
    return Done{};
}

} // namespace

std::filesystem::path settings_file_path()
{
    const std::string folder = user_config_folder();
    if (folder.empty())
        return {};
    return std::filesystem::path(std::u8string(folder.begin(), folder.end())) / "lumavex" / "config.toml";
}

SettingsFile read_settings_file(const std::filesystem::path& path)
{
    SettingsFile file;
    file.path = path;
    if (path.empty())
        return file;
    const FileText text = read_whole(path);
    file.exists = text.exists;
    auto make_warning = [&path](SettingsWarningKind kind) {
        SettingsWarning w;
        w.kind = kind;
        w.path = path;
        return w;
    };
    switch (text.error) {
    case FileReadError::none:
    case FileReadError::missing:
        break;
    case FileReadError::not_regular:
        // A folder is said by its errno; a pipe or a device by its kind.
        if (text.os_error != 0) {
            SettingsWarning unreadable = make_warning(SettingsWarningKind::unreadable);
            unreadable.os_error = text.os_error;
            file.warnings.push_back(std::move(unreadable));
        } else {
            file.warnings.push_back(make_warning(SettingsWarningKind::not_regular));
        }
        return file;
    case FileReadError::too_large: {
        file.not_toml = true;
        SettingsWarning too_large = make_warning(SettingsWarningKind::too_large);
        too_large.limit = max_settings_bytes;
        file.warnings.push_back(std::move(too_large));
        return file;
    }
    case FileReadError::system: {
        SettingsWarning unreadable = make_warning(SettingsWarningKind::unreadable);
        unreadable.os_error = text.os_error;
        file.warnings.push_back(std::move(unreadable));
        return file;
    }
    }
    if (!text.exists)
        return file;

    if (const std::uint32_t deep = line_nested_too_deeply(text.bytes); deep != 0) {
        file.not_toml = true;
        SettingsWarning too_deep = make_warning(SettingsWarningKind::not_toml);
        too_deep.line = deep;
        too_deep.limit = max_settings_nesting;
        file.warnings.push_back(std::move(too_deep));
        return file;
    }
    toml::parse_result parsed = toml::parse(text.bytes);
    if (!parsed) {
        const toml::parse_error& error = parsed.error();
        const auto line = static_cast<std::uint32_t>(error.source().begin.line);
        file.not_toml = true;
        SettingsWarning not_toml = make_warning(SettingsWarningKind::not_toml);
        not_toml.line = line;
        not_toml.key = key_of_line(text.bytes, line);
        not_toml.parser_words = std::string(error.description());
        file.warnings.push_back(std::move(not_toml));
        return file;
    }
    for (auto&& [name, node] : parsed.table()) {
        const auto line = static_cast<std::uint32_t>(name.source().begin.line);
        const std::optional<SettingKey> key = key_named(name.str());
        if (!key) {
            SettingsWarning unknown = make_warning(SettingsWarningKind::unknown_key);
            unknown.line = line;
            unknown.key = std::string(name.str());
            file.warnings.push_back(std::move(unknown));
            continue;
        }
        const NodeValue value = value_of(node);
        SettingsWarning warning = make_warning(SettingsWarningKind::bad_value);
        warning.line = line;
        warning.key = std::string(name.str());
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
            // Credentials are never repeated in a warning.
            if (checked.problem != ValueProblem::proxy_credentials && *key != SettingKey::serve_password)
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
    if (path.empty())
        return write_failure(SettingsWriteKind::no_settings_file, path);
    const std::filesystem::path folder = path.parent_path();
    // No folder, so no file: only a value to set makes them.
    struct stat folder_status {};
    if (::stat(folder.c_str(), &folder_status) != 0
        && std::none_of(changes.begin(), changes.end(), [](const auto& change) { return change.second.has_value(); }))
        return SettingsWritten{};
    if (const int made = make_private_folders(folder); made != 0)
        return write_failure(SettingsWriteKind::system, folder, made);
    // The file is read again under the lock: a change another writer made meanwhile stays.
    const FolderLock lock(folder);
    if (lock.error() != 0)
        return write_failure(SettingsWriteKind::system, folder, lock.error());

    const FileText text = read_whole(path);
    // A folder is said by its errno; a pipe or a device by its kind.
    if (text.error == FileReadError::not_regular)
        return text.os_error != 0 ? write_failure(SettingsWriteKind::system, path, text.os_error)
                                  : write_failure(SettingsWriteKind::not_regular, path);
    if (text.error == FileReadError::system)
        return write_failure(SettingsWriteKind::system, path, text.os_error);
    struct stat existing {};
    if (text.exists && ::stat(path.c_str(), &existing) == 0 && (existing.st_mode & S_IWUSR) == 0)
        return write_failure(SettingsWriteKind::read_only, path, EACCES);

    toml::table table;
    bool not_toml = text.error == FileReadError::too_large;
    if (text.exists && !not_toml) {
        if (line_nested_too_deeply(text.bytes) != 0) {
            not_toml = true;
        } else {
            toml::parse_result parsed = toml::parse(text.bytes);
            if (parsed)
                table = std::move(parsed.table());
            else
                not_toml = true;
        }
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
        return SettingsWritten{};

    SettingsWritten result;
    if (not_toml) {
        // Each broken file is kept under a name of its own: an earlier one is the user's text too.
        const std::filesystem::path aside = broken_name(path);
        if (::rename(path.c_str(), aside.c_str()) != 0)
            return write_failure(SettingsWriteKind::system, aside, errno);
        result.kept_aside = aside;
    }
    std::ostringstream out;
    out << file_heading
        << toml::toml_formatter(table, toml::format_flags::allow_unicode_strings | toml::format_flags::indentation) << "\n";
    Result<Done, SettingsWriteFailure> written = write_replacing(path, out.str());
    if (!written.ok()) {
        SettingsWriteFailure failure = written.error();
        failure.kept_aside = result.kept_aside;
        return failure;
    }
    return result;
}

} // namespace lumavex
