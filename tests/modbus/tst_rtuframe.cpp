#include "rtuframe.h"

#include <QtTest>

class TestRtuFrame : public QObject
{
    Q_OBJECT
private slots:
    void requests_data();
    void requests();
};

void TestRtuFrame::requests_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("read 1 at 0") << buildReadRequest(1, 0, 1) << QByteArray::fromHex("010300000001840a");
    QTest::newRow("write 0,0 at 0") << buildWriteRequest(1, 0, {0, 0})
                                    << QByteArray::fromHex("0110000000020400000000f3af");
}

void TestRtuFrame::requests()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame.toHex(), expected.toHex());
}

QTEST_GUILESS_MAIN(TestRtuFrame)
#include "tst_rtuframe.moc"
