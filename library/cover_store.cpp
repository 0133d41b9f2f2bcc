#include "library/cover_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace lumavex {

namespace {

// FNV-1a: a short name that stays the same from one run and one build to the next, unlike
// std::hash. The site is in the name so that two sites' novel 1001 are two covers.
std::string site_tag(std::string_view site)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : site) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool is_plain_id(std::string_view post_id)
{
    return !post_id.empty() && post_id.size() <= 32 && post_id.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

std::filesystem::path CoverStore::file_of(std::string_view site, std::string_view post_id) const
{
    // A post id is a number; anything else gets no file of its own rather than a name that
    // could leave the folder.
    if (!is_plain_id(post_id))
        return {};
    return m_folder / (site_tag(site) + "-" + std::string(post_id));
}

bool CoverStore::keep(std::string_view site, std::string_view post_id, std::string_view picture) const
{
    const std::filesystem::path file = file_of(site, post_id);
    if (file.empty() || picture.empty())
        return false;
    ::mkdir(m_folder.c_str(), 0700);
    std::filesystem::path temporary = file;
    temporary += ".part-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    while (written < picture.size()) {
        const ssize_t n = ::write(fd, picture.data() + written, picture.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool all_written = written == picture.size();
    const bool whole = ::close(fd) == 0 && all_written;
    std::error_code error;
    if (whole)
        std::filesystem::rename(temporary, file, error);
    if (!whole || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

void CoverStore::forget(std::string_view site, std::string_view post_id) const
{
    const std::filesystem::path file = file_of(site, post_id);
    std::error_code ignored;
    if (!file.empty())
        std::filesystem::remove(file, ignored);
}

std::filesystem::path covers_folder_of(const std::filesystem::path& library_file)
{
    return library_file.parent_path() / "covers";
}

} // namespace lumavex
