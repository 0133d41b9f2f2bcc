#pragma once

#include <string>

#include "archive/archive_extract.h"
#include "archive/archive_problem.h"

namespace lumavex {

// One line of English for an archive's problem that starts with what its kind means: "not an
// archive: an HTML page", "truncated", "bad checksum in entry 第一章.txt", "encrypted: entry
// a.txt needs a password", "unreadable file: cannot open (No such file or directory)",
// "suspicious: expands to at least ...", "no room: ...". Names in it are escaped as
// printable_text escapes them: the line never holds a control character.
std::string archive_problem_words(const ArchiveProblem& problem);

// The facts of a suspicious archive without the kind's word: "expands to at least ...", for a
// line that names the kind itself.
std::string suspicion_words(const ArchiveProblem& problem);

// Why an entry was not written, a short phrase as it stands ("'..' in the path", "link target
// ../x leaves the folder", "cannot write: Permission denied"): names in it are not escaped.
std::string refusal_words(const Refusal& refusal);
// "refused NAME: REASON", control characters escaped.
std::string refused_entry_words(const RefusedEntry& entry);

// Why a text was not converted: "UTF-8 and GBK lines mixed".
std::string doubt_words(TextDoubt doubt);
// "not converted to UTF-8, left as it is: NAME: DOUBT", control characters escaped.
std::string unconverted_words(const UnconvertedText& text);

} // namespace lumavex
