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
    FetchedPage fetched;
    Text headers;
    fetched.text = http_request(address, 0, {}, nullptr, nullptr, {}, &headers, false, {}, {}, {}, {}, {}, 0, nullptr,
                                &fetched.status_text);
    const std::int32_t status = text_to_int(fetched.status_text);
    if (headers.empty()) {
        fetched.problem = problem_of_engine_message(status);
        fetched.text = {};
    } else if (status < 200 || status > 299) {
        fetched.problem = FetchProblem::http_status;
        fetched.text = {};
    } else if (fetched.text.empty()) {
        fetched.problem = FetchProblem::empty;
    }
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
    case FetchProblem::no_response:
        return "the site did not answer (timed out, or the reply was not HTTP)";
    case FetchProblem::http_status:
        return "the site answered HTTP " + to_utf8(page.status_text);
    case FetchProblem::empty:
        return "the site sent an empty page";
    }
    return "unknown problem";
}

} // namespace lumavex
