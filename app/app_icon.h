#pragma once

#include <QIcon>

namespace lumavex {

// The program's own 32 × 32 icon: an open book.
QIcon app_icon();

} // namespace lumavex
