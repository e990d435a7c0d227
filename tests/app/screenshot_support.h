#pragma once

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

// A window as the screen shows it (title bar and all) under a real X server, else the
// widget's own rendering (offscreen).
inline QPixmap grabScreenshot(QWidget* widget)
{
    QPixmap shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        shot = widget->screen()->grabWindow(widget->winId());
    return shot.isNull() ? widget->grab() : shot;
}
