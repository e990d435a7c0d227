#pragma once

#include <QRect>
#include <QSize>

// Where the main window opens on a screen: pure arithmetic on rectangles, in the
// coordinates of the screen's available area (without task bars and docks).
namespace WindowPlacement {

// The preferred client size, made smaller where the screen cannot hold it with the frame
// the window manager adds, centred in the available area.
QRect fitted(const QRect& available, const QSize& preferred, const QMargins& frame);

// A stored window rectangle is used again only when it lies wholly inside the available
// area, frame included: a window stored on a larger or a second screen opens fitted
// instead.
bool fits(const QRect& stored, const QRect& available, const QMargins& frame);

} // namespace WindowPlacement
