#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace lumavex::test {

// A file's bytes; empty when it cannot be read.
inline std::string file_content(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace lumavex::test
