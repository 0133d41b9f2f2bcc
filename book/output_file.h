#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "book/book_error.h"

namespace lumavex::book {

// Writes the bytes to `target` so that it is never seen half-written: into a new temporary
// file beside it (".NAME.XXXXXX.part", made with the default permissions, 0666 less the
// umask), then renamed onto it. Without `overwrite` an existing target is kept (output_exists),
// also when it appears while the bytes are written. On any failure the temporary file is gone
// and the target is as it was. Returns the error, or nullopt when the file is in place.
std::optional<BookError> write_file_in_place(const std::filesystem::path& target, std::string_view bytes,
                                             bool overwrite);

} // namespace lumavex::book
