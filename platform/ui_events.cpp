#include "platform/ui_events.h"

#include <utility>

namespace lumavex {

namespace {

std::function<void()>& event_processor()
{
    static std::function<void()> processor;
    return processor;
}

} // namespace

void process_pending_events()
{
    // A copy: a handler run from here may install another processor.
    const std::function<void()> processor = event_processor();
    if (processor)
        processor();
}

std::function<void()> install_event_processor(std::function<void()> processor)
{
    return std::exchange(event_processor(), std::move(processor));
}

} // namespace lumavex
