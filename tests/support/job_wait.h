#pragma once

#include <optional>
#include <utility>

#include "catalogue/catalogue_service.h"

namespace lumavex::test {

// Starts a job of the catalogue service through `start` (which takes the end callback) and
// waits for its end; the job's outcome.
template <class T, class Start>
Outcome<T> wait_for(Start&& start)
{
    std::optional<Outcome<T>> result;
    const JobHandle job = start([&result](Outcome<T> outcome) { result.emplace(std::move(outcome)); });
    job->wait();
    return std::move(*result);
}

} // namespace lumavex::test
