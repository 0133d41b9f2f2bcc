#include "download/resumable_downloader.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/text_numbers.h"
#include "web/url_split.h"

namespace lumavex {

namespace {


// The header block of every transfer, before its range line.
const char* const transfer_header_lines[] = {
    "Accept: */*",
    "Accept-Language: zh-cn",
    "Accept-Encoding: no-gzip, deflate",
    "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)",
};

// A non-negative decimal number, or -1.
std::int64_t parse_count(std::string_view text)
{
    std::int64_t value = -1;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < 0)
        return -1;
    return value;
}

int status_code(std::string_view block)
{
    // "HTTP/1.1 206 Partial Content"
    const std::size_t space = block.find(' ');
    if (space == std::string_view::npos)
        return 0;
    const std::int64_t code = parse_count(block.substr(space + 1, 3));
    return code < 0 ? 0 : static_cast<int>(code);
}

// The file system's page. A write that ends inside a page makes the system fill the rest of
// that page before the next write fills it again, so chunks end on page boundaries where
// that does not take more chunks.
constexpr std::int64_t file_page_bytes = 4096;

// The length of the next chunk when `available` bytes that arrived together are written at
// file offset `at`: as few chunks as chunk_bytes allows, the first ending on the last page
// boundary that still lets the rest fit into the remaining chunks.
std::size_t next_chunk_length(std::int64_t at, std::size_t available)
{
    const std::size_t most = ResumableDownloader::chunk_bytes;
    if (available <= most)
        return available;
    const std::size_t chunks = (available + most - 1) / most;
    const std::size_t least = available - (chunks - 1) * most; // the rest must fit
    const std::int64_t end = at + static_cast<std::int64_t>(most);
    const auto aligned = static_cast<std::size_t>(end - end % file_page_bytes - at);
    return aligned >= least && aligned <= most ? aligned : most;
}

// Whether the bytes at `i` are a lead and a trail byte of code page 936, which the conversion
// to the file system's UTF-8 turns into one character together.
bool is_gbk_pair(const std::string& bytes, std::size_t i)
{
    if (i + 1 >= bytes.size())
        return false;
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const auto trail = static_cast<unsigned char>(bytes[i + 1]);
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

constexpr int status_ok = 200;
constexpr int status_partial = 206;
constexpr int status_range_not_satisfiable = 416;

// Every byte of the text's UTF-8 form as "%" and two upper-case hex digits.
Text url_encode(const Text& text)
{
    return Text::from_cp936_bytes(percent_encode(to_utf8(text), [](unsigned char) { return true; }));
}

} // namespace

Text safe_file_name_part(const Text& part)
{
    std::string out;
    const std::string& bytes = part.bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (is_gbk_pair(bytes, i)) {
            out += bytes[i]; // a double-byte character stays whole
            out += bytes[++i];
            continue;
        }
        if (byte > 0x80) {
            // A byte that begins no character of code page 936 (a lead byte without its
            // trail): the file system would get it as a replacement character, and the byte
            // after it on its own, which may be a separator. (0x80 alone is the euro sign.)
            out += '_';
            continue;
        }
        bool refused = byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\';
#ifdef _WIN32
        refused = refused || byte == ':' || byte == '*' || byte == '?' || byte == '"' || byte == '<' || byte == '>'
            || byte == '|';
#endif
        out += refused ? '_' : bytes[i];
    }
    // A name that begins with a dot is hidden on Linux, and "." or ".." name no file at all.
    for (char& c : out) {
        if (c != '.')
            break;
        c = '_';
    }
#ifdef _WIN32
    // Windows strips trailing dots and spaces, which would change the name the file gets.
    for (auto it = out.rbegin(); it != out.rend() && (*it == '.' || *it == ' '); ++it)
        *it = '_';
#endif
    return Text::from_cp936_bytes(std::move(out));
}

ResumableDownloader::ResumableDownloader() = default;

ResumableDownloader::~ResumableDownloader()
{
    m_stop_requested = true;
}

DownloadError ResumableDownloader::failure(DownloadErrorKind kind) const
{
    DownloadError error;
    error.kind = kind;
    error.address = to_utf8(m_link);
    error.path = m_target_path;
    return error;
}

Result<Done, DownloadError> ResumableDownloader::prepare(const Text& link, std::filesystem::path& path, bool keep_path)
{
    m_link = link;
    std::size_t scheme_length = 0;
    if (starts_with(link, ascii("http://")))
        scheme_length = 7;
    else if (starts_with(link, ascii("https://")))
        scheme_length = 8;
    else {
        DownloadError error = failure(DownloadErrorKind::network);
        error.path = path;
        error.http_error = HttpError::bad_url;
        error.stage = HttpFailure::bad_url;
        return error;
    }

    const std::size_t dot = find_last_text(link, ascii("."));
    m_ext_text = dot == Text::npos ? link : link.substr(dot + 1);
    m_dotted_ext_text = dot == Text::npos ? link : link.substr(dot);

    const std::size_t slash = find_text(link, ascii("/"), scheme_length);
    m_request_url = slash == Text::npos ? url_encode(link) : link.substr(0, slash + 1) + url_encode(link.substr(slash + 1));

    if (!keep_path) {
        const std::filesystem::path folder =
            m_save_path_source ? m_save_path_source->storage_folder() : std::filesystem::path();
        const Text caption = m_save_path_source ? m_save_path_source->caption() : Text{};
        path = folder / to_path(safe_file_name_part(caption) + ascii(".") + safe_file_name_part(m_ext_text));
    }

    // The file held before is closed, not left open beside the new one.
    m_target_file.reset();
    std::error_code error;
    int os_error = 0;
    m_target_file = AppendFile::open(path, std::filesystem::exists(path, error), &os_error);
    if (!m_target_file) {
        DownloadError error = failure(os_error == EWOULDBLOCK ? DownloadErrorKind::busy : DownloadErrorKind::file);
        error.path = path;
        error.os_error = os_error;
        return error;
    }
    const std::int64_t length = m_target_file->length();
    m_bytes_done = length < 0 ? 0 : length;
    m_target_path = path;
    return Done{};
}

ResumableDownloader::Answer ResumableDownloader::judge(const std::string& header_block) const
{
    switch (status_code(header_block)) {
    case status_partial:
        return Answer::append;
    case status_ok:
        // A whole file: the continuation of an empty one, else the server ignored the range.
        return m_bytes_done == 0 ? Answer::append : Answer::restart;
    case status_range_not_satisfiable: {
        // "bytes */N": the file is complete when it is exactly N bytes long already.
        const std::string_view range = response_header_field(header_block, "Content-Range");
        const bool complete = range.starts_with("bytes */") && parse_count(range.substr(8)) == m_bytes_done;
        return complete ? Answer::already_complete : Answer::refuse;
    }
    default:
        return Answer::refuse;
    }
}

Result<Done, DownloadError> ResumableDownloader::run(const std::function<void()>& progress,
                                                     const std::function<void()>& on_stop)
{
    m_stop_requested = false;
    std::optional<DownloadError> failed; // what ended the transfer, as soon as it is known
    auto file_failure = [&] {
        DownloadError error = failure(DownloadErrorKind::file);
        error.os_error = m_target_file ? m_target_file->last_error() : EBADF;
        return error;
    };
    int http_status = 0;

    const std::string agent = "Agent" + int_to_text(tick_count()).bytes();
    HttpExchange exchange = open_exchange(m_route);
    const auto parts = split_url(m_request_url);

    std::vector<std::string> lines(std::begin(transfer_header_lines), std::end(transfer_header_lines));
    lines.push_back("Range:bytes=" + int_to_text(m_bytes_done).bytes() + "-");

    Answer answer = Answer::refuse;
    // A stop, once noticed, ends the transfer: the stop routine runs once (in the program it
    // does not return when the user closed the window).
    bool stopped = false;
    auto notice_stop = [&] {
        if (m_cancel_flag != nullptr && m_cancel_flag->load())
            m_stop_requested = true;
        if (!m_stop_requested)
            return false;
        if (!stopped) {
            stopped = true;
            on_stop();
        }
        return true;
    };
    bool opened = exchange.is_open() && parts
        && exchange.set_phase_timeout(m_stall_limit)
        && exchange.set_connect_timeout(std::chrono::seconds(connect_limit_seconds))
        && exchange.set_url(parts->request_url) && exchange.set_verb("GET")
        && exchange.set_follow_redirects(true) && exchange.set_agent_name(agent) && exchange.set_header_lines(lines);

    m_bytes_total = m_bytes_done.load();
    opened = opened
        && exchange.set_streaming(
            receive_bytes,
            [&](const std::string& header_block) {
                answer = judge(header_block);
                http_status = status_code(header_block);
                const std::int64_t length = parse_count(response_header_field(header_block, "Content-Length"));
                if (answer == Answer::restart) {
                    if (!m_target_file || !m_target_file->truncate()) {
                        failed = file_failure();
                        return false;
                    }
                    m_bytes_done = 0;
                }
                m_bytes_total = (length < 0 ? 0 : length) + m_bytes_done;
                return answer == Answer::append || answer == Answer::restart;
            },
            [&](const char* data, std::size_t size) {
                // What one read brings is written and reported chunk by chunk, as if every
                // chunk had been read on its own: the file on disk is always what was
                // counted, and a stop is noticed between any two chunks.
                while (size > 0) {
                    const std::size_t chunk = next_chunk_length(m_bytes_done, size);
                    if (notice_stop())
                        return false;
                    if (!m_target_file || !m_target_file->append(data, chunk)) {
                        // A write that fails ends the transfer.
                        failed = file_failure();
                        return false;
                    }
                    m_bytes_done += static_cast<std::int64_t>(chunk);
                    progress();
                    data += chunk;
                    size -= chunk;
                    // A stop asked for during the progress routine does not wait for a next chunk.
                    if (notice_stop())
                        return false;
                }
                return true;
            })
        // While nothing arrives a stop is looked for all the same.
        && exchange.set_idle_routine(stop_check_interval, [&] { return !notice_stop(); });

    bool complete = false;
    if (opened) {
        const HttpResult result = exchange.perform({});
        if (answer == Answer::already_complete) {
            complete = true;
        } else if (notice_stop()) { // a stopped transfer is not complete
            failed = failure(DownloadErrorKind::stopped);
        } else {
            complete = result.failure == HttpFailure::none && (answer == Answer::append || answer == Answer::restart);
            if (!complete && !failed) {
                failed = failure(http_status != 0 && answer == Answer::refuse ? DownloadErrorKind::answer
                                                                              : DownloadErrorKind::network);
                failed->http_status = http_status;
                if (failed->kind == DownloadErrorKind::network) {
                    failed->http_error = result.error;
                    failed->stage = result.failure;
                }
            }
        }
    } else {
        failed = failure(DownloadErrorKind::network);
        failed->http_error = HttpError::bad_url;
        failed->stage = HttpFailure::bad_url;
    }

    m_target_file.reset();
    if (complete)
        return Done{};
    return *failed;
}

std::int64_t ResumableDownloader::percent_done() const
{
    if (m_bytes_total == 0)
        return 0;
    return static_cast<std::int64_t>(static_cast<double>(m_bytes_done) * 100.0 / static_cast<double>(m_bytes_total));
}

} // namespace lumavex
