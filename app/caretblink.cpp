/*
 * Counts down from the last input with a single-shot timer and sets the application-wide cursor
 * flash time to 0 when it runs out. The next input puts back the value read at construction and
 * begins a new countdown.
 */
#include "caretblink.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

CaretBlink::CaretBlink(QObject* parent, int blinkMs)
    : QObject(parent), m_timer(new QTimer(this)), m_flashTime(QApplication::cursorFlashTime())
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(blinkMs);
    connect(m_timer, &QTimer::timeout, this, &CaretBlink::onBlinkOver);
    qApp->installEventFilter(this);
    m_timer->start();
}

CaretBlink::~CaretBlink()
{
    if (m_steady)
        QApplication::setCursorFlashTime(m_flashTime);
}

bool CaretBlink::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
    case QEvent::InputMethod:
        onInput();
        break;
    default:
        break;
    }
    // Input is only observed: the base class returns false, so the event still reaches its target.
    return QObject::eventFilter(watched, event);
}

void CaretBlink::onInput()
{
    if (m_steady) {
        m_steady = false;
        QApplication::setCursorFlashTime(m_flashTime);
    }
    // Starting a running timer restarts it, so the interval counts from the latest input.
    m_timer->start();
}

void CaretBlink::onBlinkOver()
{
    // No flash time means a caret that stays on; a desktop that never blinks stays so.
    if (m_flashTime <= 0)
        return;
    m_steady = true;
    QApplication::setCursorFlashTime(0);
}
