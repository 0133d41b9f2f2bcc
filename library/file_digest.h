#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lumavex {

// The SHA-256 digest of a file's bytes as 64 lower-case hex digits; none when the file
// cannot be read to its end. Reads the file a block at a time, never whole.
std::optional<std::string> sha256_of_file(const std::filesystem::path& file);

} // namespace lumavex
