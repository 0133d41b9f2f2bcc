#pragma once

#include <cstdint>

#include <QString>

#include "transfers/transfer.h"

namespace lumavex {

// A transfer's state in the window's words: "等待中", "下载中", "已暂停", "已完成", "已取消", and
// for a failed one "失败：" and why ("失败：站点返回 HTTP 404").
QString transfer_state_words(const TransferStatus& status);
// A count of bytes as a person reads it: "512 B", "94.2 KB", "1.5 MB".
QString byte_words(double bytes);
// The novel's title, else its post id.
QString transfer_title(const TransferStatus& status);

} // namespace lumavex
