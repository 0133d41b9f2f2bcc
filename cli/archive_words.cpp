/*
 * Turns archive problems, entry refusals and text-conversion doubts into single English lines for
 * the command line. The public functions switch on the kind and hand the detailed cases to private
 * helpers; sizes and ratios are built with the byte figure helpers. Operating system errors become
 * their generic message. Entry names and reader messages pass through printable_text, except
 * inside refusal_words, whose caller escapes the whole phrase.
 */
#include "cli/archive_words.h"

#include <system_error>

#include "cli/byte_figures.h"
#include "platform/printable_text.h"

namespace lumavex {

namespace {

std::string system_words(int os_error)
{
    // Reads the value as an errno code through the generic category, whatever the platform.
    return std::generic_category().message(os_error);
}

std::string in_entry(const ArchiveProblem& problem)
{
    // An empty entry name adds nothing, so the phrase ends at its kind.
    return problem.entry.empty() ? std::string() : " in entry " + printable_text(problem.entry);
}

const char* type_words(FileType type)
{
    switch (type) {
    case FileType::folder:
        return "a folder";
    case FileType::fifo:
        return "a FIFO";
    case FileType::character_device:
        return "a character device";
    case FileType::block_device:
        return "a block device";
    case FileType::socket:
        return "a socket";
    // unknown breaks out to the fallback below, which also catches a value outside the enum.
    case FileType::unknown:
        break;
    }
    return "of an unknown kind";
}

std::string not_an_archive_words(const ArchiveProblem& problem)
{
    // Any other cause gives the bare phrase, with no reason appended.
    switch (problem.cause) {
    case ProblemCause::empty_file:
        return "not an archive: an empty file";
    case ProblemCause::html_page:
        return "not an archive: an HTML page";
    case ProblemCause::only_zero_bytes:
        return "not an archive: only zero bytes";
    default:
        return "not an archive";
    }
}

std::string truncated_words(const ArchiveProblem& problem)
{
    switch (problem.cause) {
    case ProblemCause::zip_directory_missing:
        return "truncated (the zip directory at its end is missing)";
    case ProblemCause::seven_zip_header_cut:
        return "truncated (the 7-Zip header is cut)";
    case ProblemCause::seven_zip_list_missing:
        return "truncated (the 7-Zip header list at its end is missing)";
    default:
        // Other causes name the entry where reading stopped, when there is one.
        return "truncated" + in_entry(problem);
    }
}

std::string damaged_words(const ArchiveProblem& problem)
{
    switch (problem.cause) {
    case ProblemCause::out_of_memory:
        return "damaged: out of memory";
    case ProblemCause::reader_words:
        // The reader's message goes through printable_text, like the names.
        return "damaged" + in_entry(problem) + ": " + printable_text(problem.reader_words);
    default:
        return "damaged" + in_entry(problem);
    }
}

std::string no_room_words(const ArchiveProblem& problem)
{
    // The no_files cause speaks of file counts, so its figures are printed as plain numbers; every
    // other cause is taken as a byte shortage and printed with the byte figure helpers.
    if (problem.cause == ProblemCause::no_files)
        return "no room: " + std::to_string(problem.amount)
            + " entries or more, and the target's file system has room for " + std::to_string(problem.room)
            + " more files, " + std::to_string(problem.margin) + " of which stay free";
    return "no room: the entries need at least " + exact_figure(problem.amount) + ", and the target's file system has "
        + byte_figure(problem.room) + " free, " + byte_figure(problem.margin) + " of which stay free";
}

std::string stopped_words(const ArchiveProblem& problem)
{
    const std::uint64_t files = problem.files_written;
    // Chooses the wording by count: 0 says nothing was written, 1 is singular, and 3 gives "the 3
    // files written before it are kept".
    const std::string kept = files == 0 ? "nothing was written before it"
        : files == 1                    ? "the file written before it is kept"
                                        : "the " + std::to_string(files) + " files written before it are kept";
    return "stopped writing at " + printable_text(problem.entry) + ": " + system_words(problem.os_error) + "; " + kept;
}

} // namespace

// Two causes carry their own sentence; every other cause falls through to the expansion facts,
// with limit read as a ratio for over_ratio and as bytes otherwise.
std::string suspicion_words(const ArchiveProblem& problem)
{
    switch (problem.cause) {
    case ProblemCause::too_many_entries:
        return "more than " + std::to_string(problem.limit) + " entries, the limit";
    case ProblemCause::past_declared:
        return "entry " + printable_text(problem.entry) + " expands past the " + std::to_string(problem.limit)
            + " bytes it declares";
    default:
        break;
    }
    // amount is the least the archive was found to expand to, set against its own size through
    // ratio_figure.
    const std::string expansion = "expands to at least " + exact_figure(problem.amount) + " from "
        + byte_figure(problem.archive_bytes) + ", " + ratio_figure(problem.amount, problem.archive_bytes);
    if (problem.cause == ProblemCause::over_ratio)
        return expansion + ", over the limit of " + std::to_string(problem.limit) + ":1 for more than "
            + byte_figure(problem.ratio_floor);
    return expansion + ", over the limit of " + byte_figure(problem.limit);
}

std::string archive_problem_words(const ArchiveProblem& problem)
{
    switch (problem.kind) {
    case ProblemKind::not_an_archive:
        return not_an_archive_words(problem);
    case ProblemKind::truncated:
        return truncated_words(problem);
    case ProblemKind::bad_checksum:
        return "bad checksum" + in_entry(problem);
    case ProblemKind::encrypted:
        // Without an entry name, the whole archive is called encrypted.
        return problem.entry.empty() ? std::string("encrypted")
                                     : "encrypted: entry " + printable_text(problem.entry) + " needs a password";
    case ProblemKind::damaged:
        return damaged_words(problem);
    case ProblemKind::unreadable_file:
        // not_regular names the file's type; any other cause is an open failure with its errno
        // message.
        if (problem.cause == ProblemCause::not_regular)
            return std::string("unreadable file: ") + type_words(problem.file_type) + ", not a regular file";
        return "unreadable file: cannot open (" + system_words(problem.os_error) + ")";
    case ProblemKind::suspicious:
        return "suspicious: " + suspicion_words(problem);
    case ProblemKind::unwritable_folder:
        // The folder path is escaped like entry names, so no control character reaches the
        // terminal.
        return "cannot make folder " + printable_text(problem.path.string()) + ": " + system_words(problem.os_error);
    case ProblemKind::no_room:
        return no_room_words(problem);
    case ProblemKind::write_stopped:
        return stopped_words(problem);
    }
    // Reached only for a kind outside the enumerators, since every case returns.
    return "damaged";
}

std::string refusal_words(const Refusal& refusal)
{
    // Path and target are inserted unescaped here; refused_entry_words escapes the finished
    // phrase.
    const std::string folder = refusal.path.string();
    std::string why;
    // Each kind sets a short phrase; only the link, folder and write kinds add the target, the
    // path or an errno message.
    switch (refusal.kind) {
    case RefusalKind::unreadable_name:
        why = "unreadable name";
        break;
    case RefusalKind::empty_name:
        why = "empty name";
        break;
    case RefusalKind::absolute_path:
        why = "absolute path";
        break;
    case RefusalKind::drive_letter:
        why = "drive letter";
        break;
    case RefusalKind::dot_dot:
        why = "'..' in the path";
        break;
    case RefusalKind::unknown_type:
        why = "not a file, folder or link";
        break;
    case RefusalKind::unreadable_link_target:
        why = "unreadable link target";
        break;
    case RefusalKind::empty_link_target:
        why = "empty link target";
        break;
    case RefusalKind::absolute_link_target:
        why = "absolute link target " + refusal.target;
        break;
    case RefusalKind::link_climbs_after_name:
        why = "link target " + refusal.target + " has '..' after a name";
        break;
    case RefusalKind::link_leaves_folder:
        why = "link target " + refusal.target + " leaves the folder";
        break;
    case RefusalKind::hard_link_without_target:
        why = "hard link without a target";
        break;
    case RefusalKind::hard_link_to_itself:
        why = "hard link to itself";
        break;
    case RefusalKind::hard_link_target_not_file:
        why = "hard link target " + refusal.target + " is not a file in the folder";
        break;
    case RefusalKind::through_symlink:
        why = "path goes through the symbolic link " + folder;
        break;
    case RefusalKind::not_a_folder:
        why = folder + " is a file, not a folder";
        break;
    case RefusalKind::folder_exists:
        why = "a folder of that name exists";
        break;
    case RefusalKind::cannot_write:
        why = "cannot write: " + system_words(refusal.os_error);
        break;
    case RefusalKind::cannot_make_folder:
        why = "cannot make folder " + folder + ": " + system_words(refusal.os_error);
        break;
    case RefusalKind::cannot_open_folder:
        why = "cannot open folder " + folder + ": " + system_words(refusal.os_error);
        break;
    case RefusalKind::cannot_replace:
        why = "cannot replace the existing file: " + system_words(refusal.os_error);
        break;
    }
    // When hard_link_target is set, the reason is prefixed with it: "hard link target a/b:
    // absolute path".
    if (!refusal.hard_link_target.empty())
        return "hard link target " + refusal.hard_link_target + ": " + why;
    return why;
}

std::string refused_entry_words(const RefusedEntry& entry)
{
    // Both the entry name and the whole reason are escaped, which covers the raw path and target
    // text inside the reason.
    return "refused " + printable_text(entry.name) + ": " + printable_text(refusal_words(entry.reason));
}

std::string doubt_words(TextDoubt doubt)
{
    switch (doubt) {
    case TextDoubt::utf32_mark:
        return "a UTF-32 byte order mark";
    case TextDoubt::zero_bytes:
        return "zero bytes in it: UTF-16 without a byte order mark, or no text";
    case TextDoubt::false_utf8_mark:
        return "a UTF-8 byte order mark, but not UTF-8";
    case TextDoubt::mixed_lines:
        return "UTF-8 and GBK lines mixed";
    case TextDoubt::neither:
        return "neither UTF-8 nor GBK";
    // none has no words and returns an empty string, as does a value outside the enum.
    case TextDoubt::none:
        break;
    }
    return {};
}

std::string unconverted_words(const UnconvertedText& text)
{
    // The doubt phrases hold no names, so only the text's name needs escaping.
    return "not converted to UTF-8, left as it is: " + printable_text(text.name) + ": " + doubt_words(text.doubt);
}

} // namespace lumavex
