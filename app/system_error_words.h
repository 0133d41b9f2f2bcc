#pragma once

#include <string>

namespace lumavex {

// The system's error number in the window's words (UTF-8), a short phrase such as "磁盘空间不足"
// or "文件名过长"; "系统错误 N" for a number without words of its own. The window shows no
// English: this is where every errno it shows gets its words.
std::string system_error_words(int os_error);

} // namespace lumavex
