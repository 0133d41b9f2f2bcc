/*
 * Fetches one catalogue page and classifies why no page came back, then turns that reason into a
 * one-line English message. A reply with no headers counts as an engine failure or a timeout; the
 * engine failure's status text starts with the engine's message number. When headers did come, a
 * non-2xx status or an empty body are the remaining problems.
 */
#include "catalogue/page_fetch.h"

#include "platform/codepage.h"
#include "platform/text_numbers.h"
#include "web/page_request.h"

namespace lumavex {

namespace {

// The engine's failure messages begin with their number (700 to 713).
FetchProblem problem_of_engine_message(std::int32_t number)
{
    switch (number) {
    case 701:
        return FetchProblem::bad_address;
    case 712:
    case 713:
        return FetchProblem::no_response;
    default:
        return FetchProblem::cannot_connect;
    }
}

} // namespace

FetchedPage fetch_catalogue_page(const Text& address)
{
    PageResult result = http_request(PageRequest{.url = address});
    FetchedPage fetched;
    fetched.status_text = result.status_text;
    // One number serves both cases: the HTTP status when headers came, the engine's message number
    // when none did.
    const std::int32_t status = text_to_int(result.status_text);
    if (result.response_headers.empty())
        fetched.problem = result.timed_out ? FetchProblem::timed_out : problem_of_engine_message(status);
    else if (status < 200 || status > 299)
        fetched.problem = FetchProblem::http_status;
    else if (result.page_text.empty())
        fetched.problem = FetchProblem::empty;
    else
        fetched.text = std::move(result.page_text);
    return fetched;
}

std::string describe(const FetchedPage& page)
{
    switch (page.problem) {
    case FetchProblem::none:
        return "ok";
    case FetchProblem::bad_address:
        return "the address cannot be used";
    case FetchProblem::cannot_connect:
        return "cannot connect to the site";
    case FetchProblem::timed_out:
        return "the site did not answer in time";
    case FetchProblem::no_response:
        return "the site gave no usable answer (the reply was not HTTP)";
    case FetchProblem::http_status:
        return "the site answered HTTP " + to_utf8(page.status_text);
    case FetchProblem::empty:
        return "the site sent an empty page";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "unknown problem";
}

} // namespace lumavex
