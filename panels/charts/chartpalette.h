#pragma once

#include <QColor>

// Colours shared by the trend chart, the harmonic bar charts and the waveform views.
namespace ChartPalette {
inline QColor voltage() { return QColor(226, 75, 74); }
inline QColor current() { return QColor(24, 95, 165); }
inline QColor power() { return QColor(16, 158, 96); }
inline QColor grid() { return QColor(228, 231, 237); }
inline QColor label() { return QColor(144, 153, 153); }
inline QColor frame() { return QColor(192, 196, 204); }
inline QColor background() { return QColor(Qt::white); }
} // namespace ChartPalette
