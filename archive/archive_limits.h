#pragma once

#include <cstdint>

namespace lumavex {

// How far an archive may expand before it is refused as suspicious (an archive bomb). Each
// limit is checked against the sizes the entries declare as soon as a header is read, and
// against the bytes that actually come out while they come, so neither a check nor an
// extraction ever decompresses more than the limits allow, whatever the headers claim.
struct ArchiveLimits {
    // All entries together, uncompressed. 4 GiB: a novel's archive holds a few MiB of text
    // and a large collection some hundreds of MiB; four GiB is ten times that and still
    // leaves a home folder's disk usable.
    std::uint64_t max_bytes = std::uint64_t{4} << 30;
    // Entries of any kind. 100,000: a novel has some hundreds of chapters at most, and a
    // file system made for a small disk (an SD card, a 2 GiB image) has inodes for about that
    // many files; a million tiny entries would take minutes just to create.
    std::uint64_t max_entries = 100'000;
    // Uncompressed bytes per byte of the archive, for archives that expand past ratio_floor;
    // 0 for no ratio limit. 100: Chinese text compresses 3 to 5 times with deflate, bzip2
    // or xz, and even a folder of repetitive files stays far below 100; a bomb needs far
    // more (deflate reaches 1032:1, bzip2 millions to one), so a 100 KiB archive cannot
    // unpack 100 MiB.
    std::uint64_t max_ratio = 100;
    // 16 MiB: below it an archive cannot hurt, whatever its ratio, so small archives of
    // highly repetitive files are never refused for the ratio.
    std::uint64_t ratio_floor = std::uint64_t{16} << 20;
};

} // namespace lumavex
