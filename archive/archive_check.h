#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "archive/archive_limits.h"
#include "archive/archive_problem.h"

namespace lumavex {

struct CheckResult {
    std::uint64_t entries = 0; // entries read to their end: files, folders and links
    std::uint64_t bytes = 0;   // their uncompressed data, in bytes
    // At least what the archive expands to: `bytes`, or more where a header declared more
    // (the figure a suspicious archive is refused for).
    std::uint64_t expands_to = 0;
    std::uint64_t archive_bytes = 0; // the archive file's own size
    std::optional<ArchiveProblem> problem; // nullopt: the archive is good

    bool ok() const { return !problem; }
};

// Reads every entry of the archive to its end, so that each checksum the format keeps is
// checked. Formats: zip, rar, rar5, 7-Zip, tar, cpio, ar, cab, lha, ISO 9660, xar and warc,
// as they are or compressed with gzip, bzip2, xz, lzma, lzip, zstd or compress (libarchive's
// readers, mtree left out: it reads its files' data from this computer's disk).
// Only a regular file is read (ArchiveFile). An archive that passes a limit is reported as
// suspicious as soon as it does, without reading further: a bomb is never decompressed whole.
// On the first problem it stops: entries then counts the entries read whole before it, bytes
// every byte read, the faulty entry's included.
// Never throws for anything the file holds; the result says what is wrong.
CheckResult check_archive(const std::filesystem::path& file, const ArchiveLimits& limits = {});

} // namespace lumavex
