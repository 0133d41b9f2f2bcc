#pragma once

#include "book/book_error.h"
#include "catalogue/service_error.h"
#include "platform/text.h"

namespace lumavex {

struct ArchiveProblem;
struct LibraryProblem;

// Why an operation failed, in the window's words, one short line: "无法连接到 127.0.0.1:8391",
// "读取超时", "站点返回 HTTP 404", "不是目录站点的页面", "磁盘空间不足", "没有写入权限".
Text failure_reason(const ServiceError& error);

// Why no book was made of a download, in the window's words, one short line.
Text book_failure_reason(const book::BookError& error);

// Why an archive could not be unpacked (or is no good one), in the window's words.
Text archive_failure_reason(const ArchiveProblem& problem);

// Why the library file cannot be used (a problem of kind unusable), in the window's words.
Text library_failure_reason(const LibraryProblem& problem);

} // namespace lumavex
