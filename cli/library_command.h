#pragma once

#include <memory>
#include <string>

#include "cli/commands.h"
#include "library/library.h"

namespace lumavex::cli {

// The download library (default_library_file()), whose problems are said on the context's
// stderr, one line each ("lumavex-cli: the library ... was damaged; ..."), from any thread.
std::shared_ptr<Library> open_library(const CommandContext& context);

// The library for its own commands: a damaged file moved aside is said on stderr; a failure
// is left for fail_on_problem.
std::shared_ptr<Library> open_library_for_command(const CommandContext& context);
// A problem that kept the library from being read or written fails the command with its
// words (CommandError, exit 1).
void fail_on_problem(Library& library);

// The site's identity, as the library keys a novel of the context's site ("demo", "site").
std::string library_site(const CommandContext& context);

// `library`: every row of every site: id, title, author, state, bytes, file, sha256,
// finished (and the address it was downloaded from: always in lines and JSON, in the table
// with `show_site`). 0, also when the library is empty; 1 with the reason when it cannot be
// read (unusable, locked, another program's file, no folder for it).
int library_list(const CommandContext& context, bool show_site = false);
// `library forget ID`: the row of the context's site, or else the only site that has the
// id, is removed; the file stays. 1 when no row has it, or several sites do, or the library
// cannot be read or written.
int library_forget(const CommandContext& context, const std::string& post_id);
// `library check`: every row's file looked at; each row that changed is printed with its
// state before and after. 0; 1 with the reason when the library cannot be read or written.
int library_check(const CommandContext& context);

} // namespace lumavex::cli
