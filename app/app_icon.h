#pragma once

#include <QIcon>

class QPainter;

namespace lumavex {

// Paints the program's icon, an open book, into the square (0, 0)–(32, 32) of the painter's
// coordinates on whatever the painter is open on; scale the painter for other sizes. The
// window icon and the installed icon files are both drawn by this one routine.
void paint_app_icon(QPainter& p);

// The program's own 32 × 32 icon.
QIcon app_icon();

} // namespace lumavex
