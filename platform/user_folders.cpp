#include "platform/user_folders.h"

#include <cstdlib>
#include <fstream>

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
    std::ifstream in(file);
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

} // namespace

std::string user_config_folder()
{
    // A relative XDG_CONFIG_HOME is ignored, as desktops ignore it: it would name a folder
    // that changes with the working directory.
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/')
        config = environment("HOME") + "/.config";
    while (config.size() > 1 && config.back() == '/')
        config.pop_back();
    return config;
}

std::string user_download_folder()
{
    const std::string home = environment("HOME");
    std::string folder = download_dir_entry(user_config_folder() + "/user-dirs.dirs", home);
    if (folder.empty())
        folder = home + "/Downloads";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace lumavex
