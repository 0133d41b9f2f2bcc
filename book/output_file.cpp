#include "book/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace lumavex::book {

namespace {

// Tries for a temporary name that is free: each is random, so two only collide by chance.
constexpr int temporary_name_tries = 16;

BookError unwritable(const std::filesystem::path& path, int error)
{
    return book_error(BookErrorKind::unwritable_output, path, error);
}

// Renames without replacing; falls back to a check before the rename on file systems that
// cannot rename so.
int rename_keeping_target(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat info = {};
    if (::lstat(to.c_str(), &info) == 0)
        return EEXIST;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

Result<Done, BookError> write_file_in_place(const std::filesystem::path& target, bool overwrite,
                                            const std::function<int(int fd)>& write)
{
    struct stat info = {};
    if (!overwrite && ::lstat(target.c_str(), &info) == 0)
        return book_error(BookErrorKind::output_exists, target, EEXIST);

    std::random_device random;
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < temporary_name_tries && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", random());
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about one long + chain.
        std::string name = ".";
        name += target.filename().string();
        name += '.';
        name += suffix;
        name += ".part";
        temporary = target.parent_path() / name;
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return unwritable(target, errno);
    }
    if (fd < 0)
        return unwritable(target, EEXIST);

    int error = write(fd);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return unwritable(target, error);
    }
    error = overwrite ? (std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno)
                      : rename_keeping_target(temporary, target);
    if (error != 0) {
        ::unlink(temporary.c_str());
        if (error == EEXIST && !overwrite)
            return book_error(BookErrorKind::output_exists, target, EEXIST);
        return unwritable(target, error);
    }
    return Done{};
}

} // namespace lumavex::book
