#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace lumavex::cli {

// A byte count for a person: "512 B", "1.5 KiB", "23.4 MiB".
std::string human_bytes(double bytes);

// A one-line progress bar for a terminal: percent, bytes so far and in all, rate and time
// left, redrawn in place at most ten times a second.
class ProgressBar final {
public:
    // `resumed_from`: bytes that were there before this run (not counted in the rate).
    ProgressBar(std::ostream& out, std::int64_t resumed_from);

    // `total` 0: unknown. Draws when the last drawing is at least 100 ms old.
    void update(std::int64_t done, std::int64_t total);
    // Draws the last state and ends the line.
    void finish(std::int64_t done, std::int64_t total);

private:
    void draw(std::int64_t done, std::int64_t total);

    std::ostream& m_out;
    std::int64_t m_resumed_from;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_last_draw;
    bool m_drawn = false;
};

} // namespace lumavex::cli
