/*
 * Small builders for Refusal and ArchiveProblem values that set only the kind, and the cause,
 * leaving every other fact at its default, plus the fixed machine-readable name of each problem
 * kind.
 */
#include "archive/archive_problem.h"
#include "archive/refusal.h"

namespace lumavex {

Refusal refusal(RefusalKind kind)
{
    Refusal refused;
    refused.kind = kind;
    return refused;
}

ArchiveProblem archive_problem(ProblemKind kind, ProblemCause cause)
{
    ArchiveProblem problem;
    problem.kind = kind;
    problem.cause = cause;
    return problem;
}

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
    case ProblemKind::suspicious:
        return "suspicious";
    case ProblemKind::unwritable_folder:
        return "unwritable_folder";
    case ProblemKind::no_room:
        return "no_room";
    case ProblemKind::write_stopped:
        return "write_stopped";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it is
    // named as damaged, the catch-all kind.
    return "damaged";
}

} // namespace lumavex
