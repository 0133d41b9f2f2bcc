#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace lumavex::cli {

// One progress line per running download on a terminal, redrawn in place at most ten times
// a second: the novel, percent, bytes so far and in all, and rate. Any thread may call.
class BatchProgress final {
public:
    BatchProgress(std::ostream& out, int slots);

    // Slot `slot` now shows `label` (a post id and title).
    void begin(int slot, const std::string& label);
    void update(int slot, std::int64_t done, std::int64_t total);
    // The slot is free until the next begin.
    void end(int slot);
    // Removes the lines, so that what follows starts where they began.
    void finish();

private:
    struct Slot {
        std::string label;
        bool running = false;
        bool started = false; // a first figure came: the bytes before it were there already
        std::int64_t resumed_from = 0;
        std::int64_t done = 0;
        std::int64_t total = 0;
        std::chrono::steady_clock::time_point since;
    };
    // With the mutex held.
    void draw();
    std::string line_of(const Slot& slot) const;

    std::ostream& m_out;
    std::mutex m_mutex;
    std::vector<Slot> m_slots;
    std::size_t m_lines_drawn = 0;
    std::chrono::steady_clock::time_point m_last_draw;
};

} // namespace lumavex::cli
