#pragma once

#include "platform/text.h"

namespace lumavex {

// The request header block: Text of "Name: value" lines separated by CR LF.

// The first byte as a capital when it is a letter from a to z; everything else unchanged.
Text capitalise_first(const Text& text);

// Every hyphen-separated word of every header name begins with a capital; lines without a
// colon are dropped, and the lines are joined by CR LF with none after the last.
Text normalise_header_names(const Text& block);

// The value of the first line whose leading bytes equal `name` exactly: its text after the
// last "name: "; empty Text when there is no such line or it lacks that mark.
Text header_value(const Text& block, const Text& name);

// A caller's "Connection: keep-alive" line is removed where a CR LF follows it (the client
// decides about the connection). Names and values count letter case.
Text apply_connection_rule(const Text& block);

// Appends a Cookie line made of `cookies` unless the block already holds one ("Cookie:", in
// any letter case) or `cookies` is empty. A `cookies` text that is itself a Cookie line is
// appended as it stands.
Text append_cookie_line(const Text& block, const Text& cookies);

} // namespace lumavex
