#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "serve/http_message.h"

namespace lumavex::serve {

// The media type of an archive by its name's extension: application/zip, application/vnd.rar,
// application/x-7z-compressed, else application/octet-stream.
std::string archive_type(const std::filesystem::path& file);
// The media type of a picture by its first bytes (PNG, JPEG, GIF, WebP); nullopt when the file
// is missing, unreadable or no such picture.
std::optional<std::string> picture_type(const std::filesystem::path& file);

// What a Range header asks of a file of `size` bytes.
struct ByteRange {
    enum class Kind {
        whole,         // no Range, one the server does not honour (several ranges, other units, malformed)
        part,          // bytes `first` to `last`, both included
        unsatisfiable, // a range that starts past the end: 416
    };
    Kind kind = Kind::whole;
    std::int64_t first = 0;
    std::int64_t last = 0;
};
ByteRange parse_range(std::string_view header, std::int64_t size);

// Content-Disposition for a download named `name` (UTF-8): RFC 6266's attachment with an
// ASCII `filename` for old clients and `filename*=UTF-8''…` with the whole name.
std::string content_disposition(std::string_view name);

// The answer to a GET or HEAD of a file of the library: 200 with the whole file, 206 with the
// range asked, 416, or 304 when the client's copy is current (If-None-Match, If-Modified-Since);
// If-Range is honoured. The file is opened only when it is a regular file, and sent from disk.
// 404 when it is gone.
HttpResponse file_response(const HttpRequest& request, const std::filesystem::path& file, std::string_view type,
                           std::string_view download_name);

} // namespace lumavex::serve
