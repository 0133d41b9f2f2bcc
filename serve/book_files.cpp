/*
 * Answers requests for library files and supplies the media types and download names they need.
 * file_response opens the path as a regular file and derives an ETag from its size and
 * modification time, plus a Last-Modified date. It checks the client's conditional headers for a
 * 304 first, then the Range header through parse_range for a 206 or 416, and otherwise answers
 * 200. The open descriptor moves into the response with an offset and length, so the body is not
 * read here. archive_type goes by the name's extension, picture_type by the file's first bytes,
 * and content_disposition names a download.
 */
#include "serve/book_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "platform/files.h"

namespace lumavex::serve {

namespace {

// Only ASCII letters are folded, so "Book.ZIP" gives ".zip"; a name without an extension gives an
// empty string, which matches no archive type.
std::string lower_extension(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

// Accepts only a whole run of decimal digits. from_chars takes no plus sign or spaces, so "+5", "
// 5", "5x" and "" give nullopt. Values beyond int64 fail with an error, and "-5" parses but is
// rejected as negative.
std::optional<std::int64_t> read_number(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// A strong validator of the file as it is now: its length and its change time in nanoseconds.
std::string entity_tag(const struct stat& status)
{
    char text[64];
    // Both numbers are written in hex: 255 bytes modified at second 1 plus 5 ns gives
    // "ff-3b9aca05" in quotes. The tag changes when either the size or the modification time
    // changes.
    std::snprintf(text, sizeof text, "\"%llx-%llx\"", static_cast<unsigned long long>(status.st_size),
                  static_cast<unsigned long long>(status.st_mtim.tv_sec) * 1000000000ULL
                      + static_cast<unsigned long long>(status.st_mtim.tv_nsec));
    return text;
}

// Splits on commas, trims spaces and drops a W/ prefix from each item, then compares it exactly
// with the quoted tag. With `W/"ff-1", "ab-2"`, the tag "ab-2" matches on the second item. A list
// of only "*" matches any file.
bool tag_listed(std::string_view list, std::string_view tag)
{
    if (list == "*")
        return true;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        if (item.starts_with("W/"))
            item.remove_prefix(2); // weak comparison, as If-None-Match asks
        if (item == tag)
            return true;
    }
    return false;
}

} // namespace

std::string archive_type(const std::filesystem::path& file)
{
    const std::string extension = lower_extension(file);
    // The comparison is case-insensitive through lower_extension, so "x.RAR" gives
    // application/vnd.rar.
    if (extension == ".zip")
        return "application/zip";
    if (extension == ".rar")
        return "application/vnd.rar";
    if (extension == ".7z")
        return "application/x-7z-compressed";
    return "application/octet-stream";
}

std::optional<std::string> picture_type(const std::filesystem::path& file)
{
    FileReadError error = FileReadError::none;
    int os_error = 0;
    // open_regular_file refuses anything but a regular file, so a folder or device gives nullopt
    // here.
    const int fd = open_regular_file(file, error, os_error);
    if (fd < 0)
        return std::nullopt;
    unsigned char head[12] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    // Exactly the first 12 bytes are needed; a shorter file gives nullopt even if its start would
    // match a signature.
    if (got < static_cast<ssize_t>(sizeof head))
        return std::nullopt;
    const std::string_view bytes(reinterpret_cast<const char*>(head), sizeof head);
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (bytes.starts_with("\xff\xd8\xff"))
        return "image/jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    // The container tag sits at bytes 0 to 3 and the form tag at bytes 8 to 11; bytes 4 to 7 are
    // not checked.
    if (bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    return std::nullopt;
}

// For a file of 1000 bytes: "bytes=100-" gives 100..999, "bytes=-200" gives 800..999,
// "bytes=-5000" gives 0..999, "bytes=0-5000" gives 0..999, and "bytes=1000-" gives unsatisfiable.
// A header without the bytes= unit reads as the whole file.
ByteRange parse_range(std::string_view header, std::int64_t size)
{
    if (!header.starts_with("bytes="))
        return {};
    std::string_view wanted = header.substr(6);
    while (!wanted.empty() && wanted.front() == ' ')
        wanted.remove_prefix(1);
    while (!wanted.empty() && wanted.back() == ' ')
        wanted.remove_suffix(1);
    if (wanted.find(',') != std::string_view::npos)
        return {}; // several ranges: the whole file answers them all
    const std::size_t dash = wanted.find('-');
    if (dash == std::string_view::npos)
        return {};
    const std::string_view from = wanted.substr(0, dash);
    const std::string_view to = wanted.substr(dash + 1);
    if (from.empty()) { // the last N bytes
        const std::optional<std::int64_t> count = read_number(to);
        if (!count)
            return {};
        // A suffix of zero bytes, or any suffix on an empty file, selects nothing and is answered
        // with 416.
        if (*count == 0 || size == 0)
            return {ByteRange::Kind::unsatisfiable};
        return {ByteRange::Kind::part, size - std::min(*count, size), size - 1};
    }
    const std::optional<std::int64_t> first = read_number(from);
    // An open end means through the last byte; with size 0 that is -1, so "bytes=0-" on an empty
    // file reaches the unsatisfiable case below.
    const std::optional<std::int64_t> last = to.empty() ? std::optional<std::int64_t>(size - 1) : read_number(to);
    if (!first || !last)
        return {};
    // A start past the end is 416 only when the range is otherwise well formed: "1200-1100" on
    // 1000 bytes falls through to the reversed check and answers with the whole file.
    if (*first >= size && (to.empty() || *last >= *first))
        return {ByteRange::Kind::unsatisfiable};
    if (*last < *first)
        return {};
    // The end is clamped to the last byte, while the start is already known to be inside the file.
    return {ByteRange::Kind::part, *first, std::min(*last, size - 1)};
}

// Example: "a/b.txt" gives filename "a_b.txt", and a name beginning with a two-byte UTF-8 letter
// followed by ".pdf" gives "_.pdf". Quotes and backslashes are replaced so the quoted ASCII name
// needs no escaping, while filename* keeps every byte of the name through percent_encode.
std::string content_disposition(std::string_view name)
{
    std::string plain;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || byte < 0x20 || c == '"' || c == '\\' || c == '/' || c == 0x7f) {
            // A run of bytes outside printable ASCII becomes one underscore.
            if (plain.empty() || plain.back() != '_')
                plain += '_';
        } else {
            plain += c;
        }
    }
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + percent_encode(name);
}

HttpResponse file_response(const HttpRequest& request, const std::filesystem::path& file, std::string_view type,
                           std::string_view download_name)
{
    FileReadError error = FileReadError::none;
    int os_error = 0;
    // An empty path gives -1 and so a 404, without touching the file system.
    OpenFile opened(file.empty() ? -1 : open_regular_file(file, error, os_error));
    struct stat status {};
    // Also 404 when the path is not a regular file or its status cannot be read.
    if (!opened || ::fstat(opened.fd(), &status) != 0)
        return HttpResponse::text(404, "not found\n");
    const std::int64_t size = status.st_size;
    const std::string tag = entity_tag(status);
    // Kept as text because If-Range may quote this exact date instead of the tag.
    const std::string modified = http_date(status.st_mtim.tv_sec);

    HttpResponse response;
    response.headers = {{"Content-Type", std::string(type)},
                        {"ETag", tag},
                        {"Last-Modified", modified},
                        {"Accept-Ranges", "bytes"},
                        {"Cache-Control", "no-cache"}};
    if (!download_name.empty())
        response.headers.emplace_back("Content-Disposition", content_disposition(download_name));

    const std::string* none_match = request.header("if-none-match");
    const std::string* modified_since = request.header("if-modified-since");
    bool current = false;
    // When both conditions are sent, If-None-Match decides and If-Modified-Since is ignored.
    if (none_match != nullptr) {
        current = tag_listed(*none_match, tag);
    } else if (modified_since != nullptr) {
        const std::optional<std::int64_t> since = parse_http_date(*modified_since);
        // Whole seconds are compared; an unparseable date counts as not current, so the file is
        // sent.
        current = since && status.st_mtim.tv_sec <= *since;
    }
    if (current) {
        // The 304 keeps the ETag and other headers but carries no file, so no body is sent.
        response.status = 304;
        return response;
    }

    ByteRange range;
    // Range is looked at only after the conditional checks, so a current copy gets 304 even when a
    // range is asked.
    if (const std::string* asked = request.header("range")) {
        range = parse_range(*asked, size);
        // If-Range: the part only when the client's copy is this one; else the whole file.
        if (const std::string* if_range = request.header("if-range"))
            if (*if_range != tag && *if_range != modified)
                range = {};
    }
    switch (range.kind) {
    case ByteRange::Kind::whole:
        response.file_length = size;
        break;
    case ByteRange::Kind::part:
        response.status = 206;
        response.file_offset = range.first;
        // Both ends are included: bytes 100 to 199 of 1000 give length 100 and "bytes
        // 100-199/1000".
        response.file_length = range.last - range.first + 1;
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-"
                                                           + std::to_string(range.last) + "/" + std::to_string(size));
        break;
    case ByteRange::Kind::unsatisfiable: {
        // A fresh response, so the 416 carries none of the headers set above; the opened file goes
        // into no response.
        HttpResponse refusal = HttpResponse::text(416, "range not satisfiable\n");
        refusal.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return refusal;
    }
    }
    // The descriptor moves into the response, and the listener sends the file_length bytes from
    // file_offset.
    response.file = std::move(opened);
    return response;
}

} // namespace lumavex::serve
