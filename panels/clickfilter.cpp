/*
 * Watches one widget's events and turns a left-button release inside it into the clicked signal.
 */
#include "clickfilter.h"

#include <QMouseEvent>
#include <QWidget>

ClickFilter::ClickFilter(QWidget* target) : QObject(target)
{
    target->installEventFilter(this);
    target->setCursor(Qt::PointingHandCursor);
}

bool ClickFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // The pressed widget keeps receiving mouse events outside its area, so the position is
        // checked too.
        if (mouse->button() == Qt::LeftButton && widget && widget->rect().contains(mouse->pos()))
            emit clicked();
    }
    return QObject::eventFilter(watched, event);
}
