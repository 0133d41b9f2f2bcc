#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumavex {

// The covers of the novels in the library, kept beside it for the shelf: one file per
// novel in $XDG_DATA_HOME/lumavex/covers/ (the library file's folder), named by the site and
// the post id. The picture's bytes as the site sent them.
class CoverStore final {
public:
    explicit CoverStore(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    // Where the novel's cover is kept (whether or not it is there).
    std::filesystem::path file_of(std::string_view site, std::string_view post_id) const;
    // Keeps the picture, replacing the one kept before: written beside the place and moved
    // there, so a reader never sees half a picture. The folder is made (0700) and the file
    // is the user's alone (0600). False when it could not be written.
    bool keep(std::string_view site, std::string_view post_id, std::string_view picture) const;
    // Forgets the novel's cover; nothing happens when none is kept.
    void forget(std::string_view site, std::string_view post_id) const;

private:
    std::filesystem::path m_folder;
};

// The covers folder beside the library file.
std::filesystem::path covers_folder_of(const std::filesystem::path& library_file);

} // namespace lumavex
