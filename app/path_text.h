#pragma once

#include <filesystem>

#include <QString>

namespace lumavex {

// A path as the window shows it: the system's own name, whatever characters it holds.
inline QString path_text(const std::filesystem::path& path)
{
    const std::u8string utf8 = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()), static_cast<qsizetype>(utf8.size()));
}

} // namespace lumavex
