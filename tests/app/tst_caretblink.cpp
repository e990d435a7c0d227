#include "caretblink.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

namespace {
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

constexpr int kBlinkMs = 300;
// Several blink periods of the default flash time, one paint per half period when blinking.
constexpr int kWatchMs = 1600;
} // namespace

class TstCaretBlink : public QObject
{
    Q_OBJECT
private slots:
    void blinksOnlyForAWhileAfterInput();
};

void TstCaretBlink::blinksOnlyForAWhileAfterInput()
{
    QApplication::setCursorFlashTime(1000);
    QLineEdit edit;
    PaintCounter counter;
    edit.installEventFilter(&counter);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.activateWindow();
    CaretBlink blink(nullptr, kBlinkMs);
    edit.setFocus();
    QTRY_VERIFY(edit.hasFocus());
    QVERIFY(blink.isBlinking());

    QTRY_VERIFY_WITH_TIMEOUT(!blink.isBlinking(), 5000);
    QCOMPARE(QApplication::cursorFlashTime(), 0);
    QTest::qWait(100);
    counter.paints = 0;
    QTest::qWait(kWatchMs);
    QCOMPARE(counter.paints, 0);
    // The caret stays shown: typing goes on where it is.
    QTest::keyClicks(&edit, QStringLiteral("12"));
    QCOMPARE(edit.text(), QStringLiteral("12"));

    // A key brings the blinking back, at the desktop's flash time.
    QVERIFY(blink.isBlinking());
    QCOMPARE(QApplication::cursorFlashTime(), 1000);
    counter.paints = 0;
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints >= 2, 5000);
}

QTEST_MAIN(TstCaretBlink)
#include "tst_caretblink.moc"
