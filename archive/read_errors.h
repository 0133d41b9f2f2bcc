#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive_problem.h"

namespace lumavex {

// The reader reports its faults as text only (its error numbers do not tell a bad checksum
// from a cut file), so the kind is read from the message. `entry` is the name of the entry
// being read, empty when the fault is outside any entry. A missing message
// (the reader gives none for some damaged 7-Zip headers) counts as damage.
ArchiveProblem problem_from_reader_message(const char* message, std::string_view entry);

// Problems found before the reader sees the file.
ArchiveProblem cannot_open_problem(int os_error);

// Whether the first bytes of a file are an HTML page (an error page saved under the
// archive's name): after an optional byte order mark and white space, a tag, and within
// the head one of <!doctype html, <html, <head, <body, <title.
bool looks_like_html(std::string_view head);

// Structure checks the reader leaves out, on the file's size and a few bytes read at given
// offsets. A zip whose end-of-central-directory record is missing reads without complaint
// through the streaming reader, and a cut 7-Zip file gives no message at all; both are
// truncated. `tail` is the last bytes of the file (up to 65,557: the record and the longest
// comment); `head` its first bytes. nullopt when nothing is wrong.
std::optional<ArchiveProblem> structure_problem(std::string_view head, std::string_view tail, std::uint64_t file_size);

// How many bytes of the tail structure_problem wants to see.
inline constexpr std::size_t structure_tail_bytes = 22 + 65535;

} // namespace lumavex
