#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "book/book_error.h"

namespace lumavex::book {

// Writes a file at `target` so that it is never seen half-written: `write` fills a new
// temporary file beside it (".NAME.XXXXXXXX.part", made with the default permissions, 0666
// less the umask) through its descriptor and returns 0 or an errno; the file is then renamed
// onto the target. Without `overwrite` an existing target is kept (output_exists),
// also when it appears while the bytes are written. On any failure the temporary file is gone
// and the target is as it was. Done when the file is in place.
Result<Done, BookError> write_file_in_place(const std::filesystem::path& target, bool overwrite,
                                            const std::function<int(int fd)>& write);

} // namespace lumavex::book
