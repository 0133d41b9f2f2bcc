#pragma once

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_problem.h"
#include "archive/refusal.h"
#include "platform/failure.h"

namespace lumavex {

// The calls of FolderWriter that take room on the disk.
enum class DiskCall { make_folder, make_file, make_link, write_bytes };

// Stands in for a full or read-only disk in tests: asked before each such call; an error
// number it answers (0: none) makes the call fail with it, as the system would.
class DiskFaults {
public:
    virtual ~DiskFaults() = default;
    virtual int before(DiskCall call) = 0;
};

// Installs the faults every FolderWriter consults (not owned; nullptr for none, the
// default); returns the ones before.
DiskFaults* install_disk_faults(DiskFaults* faults);

// Makes files, folders and links under one folder and never outside it: each folder on the
// way is opened relative to the one above without following a symbolic link, and files are
// created without following one either, so neither a link already in the folder nor one an
// earlier entry made can carry a write elsewhere. POSIX only (openat and friends).
class FolderWriter final {
public:
    // Opens the folder, making it and the folders above it when missing. Fails with
    // unwritable_folder (the folder as path, os_error) when it cannot be made or opened. The
    // folder's own path is the caller's choice and may pass through links.
    static Result<std::unique_ptr<FolderWriter>, ArchiveProblem> open(const std::filesystem::path& folder);

    ~FolderWriter();
    FolderWriter(const FolderWriter&) = delete;
    FolderWriter& operator=(const FolderWriter&) = delete;

    // How placing one entry went: `refusal` says why when refused (with its `os_error` when a
    // system call failed).
    enum class Outcome { made, exists, refused };
    struct Placed {
        Outcome outcome = Outcome::refused;
        Refusal refusal{};
    };

    // A file being written; the writer removes a file that was not finished.
    class File final {
    public:
        ~File();
        File(const File&) = delete;
        File& operator=(const File&) = delete;

        // false when the bytes could not all be written (os_error then says why).
        bool write(std::string_view bytes);
        // Sets the modification time (when given) and closes; false on a write error.
        bool finish(const std::optional<std::timespec>& modified);
        int os_error() const { return m_os_error; }

    private:
        friend class FolderWriter;
        File(int folder_fd, int fd, std::string name);

        int m_folder_fd = -1; // the file's folder; owned
        int m_fd = -1;
        std::string m_name;
        int m_os_error = 0;
        bool m_finished = false;
    };

    // The folder (and its parents), all of `parts`. An existing folder is made.
    Placed make_folder(const std::vector<std::string>& parts);

    // Creates the file anew; with `overwrite` an existing file or link of that name is
    // replaced (removed first, never written through); a folder never is. `file` is set when
    // the outcome is made.
    Placed create_file(const std::vector<std::string>& parts, bool overwrite, std::unique_ptr<File>& file);

    // A symbolic link to `target`, which the caller has checked.
    Placed make_symlink(const std::vector<std::string>& parts, const std::string& target, bool overwrite);

    // A hard link to the regular file at `target` (both inside the folder).
    Placed make_hardlink(const std::vector<std::string>& parts, const std::vector<std::string>& target,
                         bool overwrite);

private:
    explicit FolderWriter(int root_fd);

    // Opens the folder that holds the last part, making missing folders when `create`.
    // Returns its descriptor (owned by the caller) or -1 with `failure` set (refused).
    int open_parent(const std::vector<std::string>& parts, bool create, Placed& failure) const;
    // Makes room for a new name when it exists: exists unless `overwrite`; refused for a folder.
    std::optional<Placed> clear_name(int folder_fd, const std::vector<std::string>& parts, bool overwrite) const;

    int m_root_fd = -1;
};

} // namespace lumavex
