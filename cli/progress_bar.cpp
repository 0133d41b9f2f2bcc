/*
 * Draws a one-line download progress indicator by rewriting a single terminal line in place.
 * update limits redraws to one per 100 ms, finish always draws and then ends the line, and draw
 * works out percent, rate and time left from the byte counts and the time since construction.
 */
#include "cli/progress_bar.h"

#include <cstdio>
#include <string>

namespace lumavex::cli {

namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(100); // ten times a second at most
constexpr int bar_cells = 30;

std::string clock_time(double seconds)
{
    // Rounds to whole seconds: 3725.4 gives 3725, shown as 1:02:05; 125 gives 2:05.
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace

std::string human_bytes(double bytes)
{
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // Stops at TiB, so larger counts show as thousands of TiB; 1536 gives 1.5 KiB, while 512 stays
    // 512 B with no decimals.
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

ProgressBar::ProgressBar(std::ostream& out, std::int64_t resumed_from)
    : m_out(out), m_resumed_from(resumed_from), m_started(std::chrono::steady_clock::now())
{
}

void ProgressBar::update(std::int64_t done, std::int64_t total)
{
    const auto now = std::chrono::steady_clock::now();
    // m_drawn is false until the first draw, so the very first update draws at once.
    if (m_drawn && now - m_last_draw < redraw_interval)
        return;
    m_last_draw = now;
    draw(done, total);
}

void ProgressBar::finish(std::int64_t done, std::int64_t total)
{
    draw(done, total);
    m_out << '\n' << std::flush;
}

void ProgressBar::draw(std::int64_t done, std::int64_t total)
{
    m_drawn = true;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    // Only bytes fetched in this run count: resuming at 600 MiB and reaching 700 MiB after 10 s
    // gives 10 MiB/s.
    const double rate = seconds > 0 ? static_cast<double>(done - m_resumed_from) / seconds : 0;
    std::string line = "\r";
    if (total > 0) {
        const int percent = static_cast<int>(std::min<std::int64_t>(100, done * 100 / total));
        // 750 of 1000 bytes gives 75 percent, and 75 * 30 / 100 = 22 filled cells.
        const int filled = percent * bar_cells / 100;
        line += "[" + std::string(static_cast<std::size_t>(filled), '#')
            + std::string(static_cast<std::size_t>(bar_cells - filled), '-') + "] ";
        line += std::to_string(percent) + "%  " + human_bytes(static_cast<double>(done)) + " / "
            + human_bytes(static_cast<double>(total));
    } else {
        line += human_bytes(static_cast<double>(done));
    }
    line += "  " + human_bytes(rate) + "/s";
    if (total > 0 && rate > 0 && done < total)
        line += "  " + clock_time(static_cast<double>(total - done) / rate) + " left";
    line += "\x1b[K"; // clear what a longer earlier line left
    m_out << line << std::flush;
}

} // namespace lumavex::cli
