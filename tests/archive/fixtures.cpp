/*
 * Helpers for the archive tests: whole-file reads and writes that throw on failure, a sorted
 * listing of a folder for comparing trees, and an in-memory archive writer over libarchive. The
 * writer builds archives in any format libarchive knows by name from a list of items, switching
 * the thread to a UTF-8 locale while it runs.
 */
#include "fixtures.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <stdlib.h>

namespace lumavex::test {

void write_bytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked after the write, so a file that could not be opened and a write
    // that failed both throw.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string read_bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> tree(const std::filesystem::path& folder)
{
    std::vector<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        // Relative, generic paths make the listing use "/" whatever the platform's separator.
        const std::string relative = it->path().lexically_relative(folder).generic_string();
        // The symlink test comes first because is_directory follows the link, so a link to a
        // folder would otherwise be listed as a folder.
        if (it->is_symlink())
            out.push_back(relative + " -> " + std::filesystem::read_symlink(it->path()).string());
        else if (it->is_directory())
            out.push_back(relative + "/");
        else
            out.push_back(relative);
    }
    // Sorting makes the result independent of the order the file system lists entries in.
    std::sort(out.begin(), out.end());
    return out;
}

std::string write_with_libarchive(const std::string& format, const std::vector<ArchiveItem>& items,
                                  const std::string& filter, const std::string& options,
                                  const std::string& passphrase)
{
    // The writer converts UTF-8 names through the locale's charset; a UTF-8 one keeps them.
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // uselocale affects only this thread; the previous locale is put back after the writer is
    // freed.
    const locale_t previous = ::uselocale(utf8);

    archive* writer = archive_write_new();
    archive_write_set_format_by_name(writer, format.c_str());
    if (!filter.empty())
        archive_write_add_filter_by_name(writer, filter.c_str());
    if (!options.empty() && archive_write_set_options(writer, options.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("writer options: " + options);
    if (!passphrase.empty())
        archive_write_set_passphrase(writer, passphrase.c_str());
    // The archive is written into a fixed 1 MiB buffer; used receives the byte count, and the
    // buffer is cut to it before returning.
    std::string buffer(1 << 20, '\0');
    std::size_t used = 0;
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for (const ArchiveItem& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, item.name.c_str());
        archive_entry_set_mtime(entry, 1756728000, 0);
        switch (item.kind) {
        case ArchiveItem::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
            break;
        case ArchiveItem::Kind::folder:
            archive_entry_set_size(entry, 0);
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case ArchiveItem::Kind::symlink:
            archive_entry_set_size(entry, 0);
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink_utf8(entry, item.data.c_str());
            break;
        // A hard link is a regular-file header of size 0 whose hardlink field names the entry it
        // shares content with.
        case ArchiveItem::Kind::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, 0);
            archive_entry_set_hardlink_utf8(entry, item.data.c_str());
            break;
        case ArchiveItem::Kind::fifo:
            archive_entry_set_size(entry, 0);
            archive_entry_set_filetype(entry, AE_IFIFO);
            archive_entry_set_perm(entry, 0644);
            break;
        }
        if (archive_write_header(writer, entry) != ARCHIVE_OK)
            throw std::runtime_error(std::string("writer header: ") + archive_error_string(writer));
        // Only files write a body; for links, data is the target and went into the header instead.
        if (item.kind == ArchiveItem::Kind::file && !item.data.empty())
            archive_write_data(writer, item.data.data(), item.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);

    ::uselocale(previous);
    ::freelocale(utf8);
    buffer.resize(used);
    return buffer;
}

} // namespace lumavex::test
