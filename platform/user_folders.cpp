#include "platform/user_folders.h"

#include <cstdlib>
#include <sstream>

#include "platform/files.h"

namespace lumavex {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs file: a quoted path in which $HOME
// stands for the home folder. Empty when the file does not name it.
std::string download_dir_entry(const std::string& file, const std::string& home)
{
    // A few lines; a pipe or a device of that name is not read.
    std::istringstream in(read_regular_file(file, 64 * 1024).bytes);
    std::string line;
    const std::string key = "XDG_DOWNLOAD_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        if (!value.empty() && value.front() == '/')
            return value;
    }
    return {};
}

// $VARIABLE when it is an absolute path, else HOME's `below`; empty when neither is.
// A relative value is ignored, as desktops ignore it: it would name a folder that changes
// with the working directory.
std::string xdg_folder(const char* variable, const char* below)
{
    std::string folder = environment(variable);
    if (folder.empty() || folder.front() != '/') {
        const std::string home = environment("HOME");
        if (home.empty() || home.front() != '/')
            return {};
        folder = home + below;
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

std::string user_config_folder()
{
    return xdg_folder("XDG_CONFIG_HOME", "/.config");
}

std::string user_data_folder()
{
    return xdg_folder("XDG_DATA_HOME", "/.local/share");
}

std::string user_download_folder()
{
    const std::string home = environment("HOME");
    const std::string config = user_config_folder();
    std::string folder = config.empty() ? std::string() : download_dir_entry(config + "/user-dirs.dirs", home);
    // Without a home there is no download folder: not one at the root of the file system.
    if (folder.empty() && !home.empty())
        folder = home + "/Downloads";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::filesystem::path default_storage_folder()
{
#ifdef _WIN32
    return std::filesystem::path(u8"D:\\Lumavex目录");
#else
    const std::string downloads = user_download_folder();
    if (downloads.empty())
        return {};
    return std::filesystem::path(std::u8string(downloads.begin(), downloads.end())) / std::filesystem::path(u8"Lumavex目录");
#endif
}

} // namespace lumavex
