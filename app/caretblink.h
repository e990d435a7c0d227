#pragma once

#include <QObject>

class QTimer;

// A text caret blinks for a while after the last key, click or focus change and then
// stays on, as desktops do: a caret left blinking in the connection bar repaints its
// field twice a second for as long as the window is open, polling or not.
class CaretBlink : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultBlinkMs = 10000;

    // Watches the whole application's input; blinkMs is how long a caret blinks after it.
    explicit CaretBlink(QObject* parent = nullptr, int blinkMs = DefaultBlinkMs);
    ~CaretBlink() override;

    bool isBlinking() const { return !m_steady; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onInput();
    void onBlinkOver();

    QTimer* m_timer = nullptr;
    // The desktop's own flash time, put back on the next input.
    int m_flashTime = 0;
    bool m_steady = false;
};
