#pragma once

#include <string>

#include "platform/text.h"

namespace lumavex {

// Why a page of the site could not be read, for a front end that tells the user.
enum class FetchProblem {
    none,
    bad_address,     // the address cannot be used
    cannot_connect,  // resolving, connecting or sending failed
    timed_out,       // a phase of the exchange ran out of time
    no_response,     // no usable response came back (a reply that is not HTTP)
    http_status,     // the server answered with a status other than 2xx
    empty,           // the server answered 2xx with nothing in it
};

struct FetchedPage {
    Text text;              // the page text; empty unless problem is none
    FetchProblem problem = FetchProblem::none;
    Text status_text;       // the response's status text ("404 Not Found") or the engine's message
};

// GETs a page with every request default, as the windows do, and says why when there is no
// page: the same request as fetch_page, with the reason kept.
FetchedPage fetch_catalogue_page(const Text& address);

// A one-line English description of the problem, with the status for an HTTP status.
std::string describe(const FetchedPage& page);

} // namespace lumavex
