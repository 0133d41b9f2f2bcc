#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_folder.h"

namespace lumavex::test {

void write_bytes(const std::filesystem::path& file, const std::string& bytes);
std::string read_bytes(const std::filesystem::path& file);

// Everything under the folder, relative, "/"-joined and sorted; a folder ends in "/", a
// symbolic link reads "name -> target". Links are not followed.
std::vector<std::string> tree(const std::filesystem::path& folder);

// An entry for archives written through libarchive (tar, cpio, 7-Zip, encrypted zip).
struct ArchiveItem {
    enum class Kind { file, folder, symlink, hardlink, fifo };

    ArchiveItem(std::string utf8_name, std::string content, Kind item_kind = Kind::file)
        : name(std::move(utf8_name)), data(std::move(content)), kind(item_kind)
    {
    }

    std::string name; // UTF-8
    std::string data; // a file's content; a link's target
    Kind kind = Kind::file;
};

// The archive in the format libarchive's writer knows by that name ("pax", "ustar", "7zip",
// "zip", ...), with an optional compression filter ("gzip") and writer options
// ("zip:encryption=zipcrypt") and passphrase.
std::string write_with_libarchive(const std::string& format, const std::vector<ArchiveItem>& items,
                                  const std::string& filter = {}, const std::string& options = {},
                                  const std::string& passphrase = {});

} // namespace lumavex::test
