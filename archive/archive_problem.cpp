#include "archive/archive_problem.h"

namespace lumavex {

const char* problem_kind_name(ProblemKind kind)
{
    switch (kind) {
    case ProblemKind::not_an_archive:
        return "not_an_archive";
    case ProblemKind::truncated:
        return "truncated";
    case ProblemKind::bad_checksum:
        return "bad_checksum";
    case ProblemKind::encrypted:
        return "encrypted";
    case ProblemKind::damaged:
        return "damaged";
    case ProblemKind::unreadable_file:
        return "unreadable_file";
    case ProblemKind::unwritable_folder:
        return "unwritable_folder";
    }
    return "damaged";
}

std::string printable_name(std::string_view utf8_name)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8_name.size());
    for (char c : utf8_name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace lumavex
