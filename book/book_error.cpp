/*
 * Builds book errors, tells cover faults from the rest, and gives each kind a fixed name.
 * book_error fills in the kind, path and system error, and only text_too_large also gets a limit,
 * which is max_text_bytes (256 MiB).
 */
#include "book/book_error.h"

namespace lumavex::book {

BookError book_error(BookErrorKind kind, std::filesystem::path path, int os_error)
{
    BookError error;
    error.kind = kind;
    error.path = std::move(path);
    error.os_error = os_error;
    if (kind == BookErrorKind::text_too_large)
        error.limit = max_text_bytes;
    return error;
}

bool is_cover_error(BookErrorKind kind)
{
    // Exactly these three kinds are cover errors. Every other kind, unreadable or unwritable files
    // included, returns false.
    return kind == BookErrorKind::not_a_picture || kind == BookErrorKind::broken_picture
        || kind == BookErrorKind::picture_too_large;
}

const char* book_error_kind_name(BookErrorKind kind)
{
    switch (kind) {
    case BookErrorKind::unreadable_input:
        return "unreadable_input";
    case BookErrorKind::not_regular_input:
        return "not_regular_input";
    case BookErrorKind::broken_picture:
        return "broken_picture";
    case BookErrorKind::picture_too_large:
        return "picture_too_large";
    case BookErrorKind::output_is_input:
        return "output_is_input";
    case BookErrorKind::broken_archive:
        return "broken_archive";
    case BookErrorKind::no_text_in_archive:
        return "no_text_in_archive";
    case BookErrorKind::text_too_large:
        return "text_too_large";
    case BookErrorKind::empty_text:
        return "empty_text";
    case BookErrorKind::not_a_picture:
        return "not_a_picture";
    case BookErrorKind::output_exists:
        return "output_exists";
    case BookErrorKind::unwritable_output:
        return "unwritable_output";
    case BookErrorKind::packing_failed:
        return "packing_failed";
    case BookErrorKind::cancelled:
        return "cancelled";
    }
    // Each enumerator returns inside the switch, so this is reached only for a value outside the
    // enum, such as one cast from an integer.
    return "?";
}

} // namespace lumavex::book
