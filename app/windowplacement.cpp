/*
 * Works out and checks client rectangles, counting the frame on all four sides.
 */
#include "windowplacement.h"

#include <QMargins>

#include <algorithm>

namespace WindowPlacement {

QRect fitted(const QRect& available, const QSize& preferred, const QMargins& frame)
{
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    // Room turns negative when the frame exceeds the area; the size still stays at least 1 x 1.
    const QSize size = preferred.boundedTo(room).expandedTo(QSize(1, 1));
    const QSize outer(size.width() + frame.left() + frame.right(), size.height() + frame.top() + frame.bottom());
    // Available width 1000, client 600, side margins 10: outer 620, so x is left + 190 + 10.
    const int x = available.left() + std::max(0, (available.width() - outer.width()) / 2) + frame.left();
    const int y = available.top() + std::max(0, (available.height() - outer.height()) / 2) + frame.top();
    return {QPoint(x, y), size};
}

bool fits(const QRect& stored, const QRect& available, const QMargins& frame)
{
    return stored.isValid() && available.contains(stored.marginsAdded(frame));
}

} // namespace WindowPlacement
