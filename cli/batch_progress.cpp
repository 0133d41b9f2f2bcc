/*
 * Draws one progress line per worker slot on a terminal and redraws the block in place. Callers
 * assign a slot with begin, report figures with update, and release it with end. Each call takes
 * m_mutex and then draws through draw, which moves the cursor up over the lines drawn last time
 * and rewrites them all from line_of. update redraws at most every batch_redraw_interval; begin
 * and end always redraw. finish erases the block so later output starts where it began.
 */
#include "cli/batch_progress.h"

#include <algorithm>
#include <cstdio>

#include "cli/display_width.h"
#include "cli/progress_bar.h"
#include "platform/printable_text.h"

namespace lumavex::cli {

namespace {

constexpr auto batch_redraw_interval = std::chrono::milliseconds(100); // ten times a second at most
// A line must not wrap, or moving up over the lines would miss: the label is cut to this
// many columns, and the figures after it take at most about 50.
constexpr std::size_t label_columns = 24;
constexpr int batch_bar_cells = 20;

// The text cut to at most `columns` columns, whole characters only.
std::string cut_to_width(const std::string& utf8, std::size_t columns)
{
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t c = 0;
        // At least one byte is taken per step, so a byte the decoder does not accept still moves
        // the loop forward instead of looping for ever.
        const std::size_t length = std::max<std::size_t>(utf8_sequence(std::string_view(utf8).substr(i), c), 1);
        const std::string next = out + utf8.substr(i, length);
        // Characters are added until the width would pass the limit, so a double-width character
        // that would straddle the edge is left out whole.
        if (display_width(next) > columns)
            break;
        out = next;
        i += length;
    }
    return out;
}

} // namespace

BatchProgress::BatchProgress(std::ostream& out, int slots) : m_out(out), m_slots(static_cast<std::size_t>(slots)) {}

void BatchProgress::begin(int slot, const std::string& label)
{
    std::lock_guard lock(m_mutex);
    Slot& s = m_slots[static_cast<std::size_t>(slot)];
    // The slot is reset, so figures from the novel that held it before do not carry over.
    s = Slot{};
    s.label = cut_to_width(printable_text(label), label_columns);
    s.running = true;
    s.since = std::chrono::steady_clock::now();
    draw();
}

void BatchProgress::update(int slot, std::int64_t done, std::int64_t total)
{
    std::lock_guard lock(m_mutex);
    Slot& s = m_slots[static_cast<std::size_t>(slot)];
    // The first figure marks how many bytes already existed, and the clock restarts then, so the
    // rate counts only bytes fetched in this run.
    if (!s.started) {
        s.started = true;
        s.resumed_from = done;
        s.since = std::chrono::steady_clock::now();
    }
    s.done = done;
    s.total = total;
    // Figures are always stored, but drawing is skipped within 100 ms of the last draw; the next
    // draw shows the latest values.
    if (std::chrono::steady_clock::now() - m_last_draw >= batch_redraw_interval)
        draw();
}

void BatchProgress::end(int slot)
{
    std::lock_guard lock(m_mutex);
    m_slots[static_cast<std::size_t>(slot)].running = false;
    draw();
}

void BatchProgress::finish()
{
    std::lock_guard lock(m_mutex);
    if (m_lines_drawn > 0)
        m_out << "\x1b[" << m_lines_drawn << "A\r\x1b[J" << std::flush;
    m_lines_drawn = 0;
}

std::string BatchProgress::line_of(const Slot& s) const
{
    // A free slot still occupies a line, drawn blank, so the block keeps a constant height and the
    // cursor arithmetic stays right.
    if (!s.running)
        return "";
    std::string line = pad_to_width(s.label, label_columns) + "  ";
    if (!s.started)
        return line + "starting";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.since).count();
    // Example: done 3 MiB, resumed_from 1 MiB, 2 s since the first figure gives 1 MiB/s.
    const double rate = seconds > 0 ? static_cast<double>(s.done - s.resumed_from) / seconds : 0;
    if (s.total > 0) {
        // The percent is capped at 100 in case done passes total; with 20 cells, 57% fills
        // 57*20/100 = 11 cells.
        const int percent = static_cast<int>(std::min<std::int64_t>(100, s.done * 100 / s.total));
        const int filled = percent * batch_bar_cells / 100;
        line += "[" + std::string(static_cast<std::size_t>(filled), '#')
            + std::string(static_cast<std::size_t>(batch_bar_cells - filled), '-') + "] " + std::to_string(percent) + "%  "
            + human_bytes(static_cast<double>(s.done)) + " / " + human_bytes(static_cast<double>(s.total));
    } else {
        line += human_bytes(static_cast<double>(s.done));
    }
    return line + "  " + human_bytes(rate) + "/s";
}

void BatchProgress::draw()
{
    m_last_draw = std::chrono::steady_clock::now();
    std::string text;
    if (m_lines_drawn > 0)
        text += "\x1b[" + std::to_string(m_lines_drawn) + "A";
    for (const Slot& s : m_slots)
        text += "\r" + line_of(s) + "\x1b[K\n";
    m_lines_drawn = m_slots.size();
    m_out << text << std::flush;
}

} // namespace lumavex::cli
