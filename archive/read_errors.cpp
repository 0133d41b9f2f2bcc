#include "archive/read_errors.h"

#include <algorithm>


namespace lumavex {

namespace {

bool contains_ignoring_case(std::string_view text, std::string_view word)
{
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [&](char a, char b) { return lower(a) == lower(b); })
        != text.end();
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words)
{
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains_ignoring_case(text, w); });
}

std::uint64_t read_le(std::string_view bytes, std::size_t at, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

ArchiveProblem in_entry(ProblemKind kind, std::string_view entry)
{
    ArchiveProblem problem = archive_problem(kind);
    problem.entry = std::string(entry);
    return problem;
}

ArchiveProblem truncated(ProblemCause cause)
{
    return archive_problem(ProblemKind::truncated, cause);
}

std::optional<ArchiveProblem> zip_structure(std::string_view tail)
{
    // The end-of-central-directory record: signature, 16 bytes, comment length, comment.
    constexpr std::size_t record_size = 22;
    for (std::size_t p = tail.size() >= 4 ? tail.size() - 4 : std::string_view::npos; p != std::string_view::npos;
         p = p == 0 ? std::string_view::npos : p - 1) {
        if (tail.compare(p, 4, "PK\x05\x06") != 0)
            continue;
        if (p + record_size <= tail.size() && p + record_size + read_le(tail, p + 20, 2) <= tail.size())
            return std::nullopt;
    }
    return truncated(ProblemCause::zip_directory_missing);
}

std::optional<ArchiveProblem> seven_zip_structure(std::string_view head, std::uint64_t file_size)
{
    // The signature header: signature (6), version (2), CRC (4), next header offset (8) and
    // size (8) counted from the header's end (32), CRC (4).
    constexpr std::uint64_t header_size = 32;
    if (head.size() < header_size)
        return truncated(ProblemCause::seven_zip_header_cut);
    const std::uint64_t offset = read_le(head, 12, 8);
    const std::uint64_t size = read_le(head, 20, 8);
    if (offset > file_size || size > file_size || header_size + offset + size > file_size)
        return truncated(ProblemCause::seven_zip_list_missing);
    return std::nullopt;
}

} // namespace

ArchiveProblem problem_from_reader_message(const char* message, std::string_view entry)
{
    const std::string_view text = message != nullptr ? std::string_view(message) : std::string_view();
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return in_entry(ProblemKind::damaged, entry);
    // "ZIP bad CRC", "CRC error", "checksum error", "Damaged tar archive (bad header checksum)".
    if (contains_any(text, {"crc", "checksum"}))
        return in_entry(ProblemKind::bad_checksum, entry);
    // "Passphrase required for this entry", "Encrypted file is unsupported", "The archive
    // header is encrypted".
    if (contains_any(text, {"passphrase", "encrypt", "password", "decrypt"}))
        return in_entry(ProblemKind::encrypted, entry);
    // "Truncated ZIP file data", "truncated gzip input", "Premature end of ...", and the xz
    // decoder's "No progress is possible" when its input ends early.
    if (contains_any(text, {"truncated", "premature end", "unexpected end", "no progress is possible"}))
        return in_entry(ProblemKind::truncated, entry);
    // The reader's own words, as one line: some of its messages end in a line break, and one
    // may quote bytes of the file.
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    ArchiveProblem problem = in_entry(ProblemKind::damaged, entry);
    problem.cause = ProblemCause::reader_words;
    problem.reader_words = std::string(text.substr(0, end + 1));
    return problem;
}

ArchiveProblem cannot_open_problem(int os_error)
{
    ArchiveProblem problem = archive_problem(ProblemKind::unreadable_file, ProblemCause::cannot_open);
    problem.os_error = os_error;
    return problem;
}

bool looks_like_html(std::string_view head)
{
    constexpr std::size_t sniff_bytes = 1024; // an error page names itself in its first lines
    head = head.substr(0, sniff_bytes);
    if (head.substr(0, 3) == "\xEF\xBB\xBF")
        head.remove_prefix(3);
    const auto first = head.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos || head[first] != '<')
        return false;
    return contains_any(head, {"<!doctype html", "<html", "<head", "<body", "<title"});
}

std::optional<ArchiveProblem> structure_problem(std::string_view head, std::string_view tail, std::uint64_t file_size)
{
    if (head.substr(0, 4) == "PK\x03\x04")
        return zip_structure(tail);
    if (head.substr(0, 6) == std::string_view("7z\xBC\xAF\x27\x1C", 6))
        return seven_zip_structure(head, file_size);
    return std::nullopt;
}

} // namespace lumavex
