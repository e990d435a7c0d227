#include "iconfileengine.h"
#include "testenv.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// The window icon read on a worker against the same file read by QIcon itself: the
// same sizes and the same pixels; no picture at all from a file that cannot be read
// (QIcon's own icon of such a file has none either, though Qt 5 does not call it null).
class TestIconFileEngine : public QObject
{
    Q_OBJECT
private slots:
    void asQIconReadsIt_data();
    void asQIconReadsIt();
};

void TestIconFileEngine::asQIconReadsIt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("the shipped icon, several images") << "shipped";
    QTest::newRow("a single picture") << "png";
    QTest::newRow("a file that is no picture") << "garbage";
    QTest::newRow("no file") << "missing";
}

void TestIconFileEngine::asQIconReadsIt()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("icon"));
    if (kind == "shipped") {
        path = TestEnv::binDir() + QStringLiteral("/appicon.ico");
    } else if (kind == "png") {
        path += QStringLiteral(".png");
        QImage image(20, 12, QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgba(x * 12, y * 20, 90, 255 - x));
        QVERIFY(image.save(path));
    } else if (kind == "garbage") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all");
    }

    const QIcon reference(path);
    const QIcon read(new IconFileEngine(path));
    QCOMPARE(read.availableSizes(), reference.availableSizes());
    const bool readable = kind == "shipped" || kind == "png";
    QCOMPARE(reference.availableSizes().isEmpty(), !readable);
    if (kind == "shipped")
        QVERIFY(reference.availableSizes().size() > 1);
    QCOMPARE(read.isNull(), !readable);
    for (const QSize& size : reference.availableSizes()) {
        QCOMPARE(read.actualSize(size), reference.actualSize(size));
        QCOMPARE(read.pixmap(size).toImage(), reference.pixmap(size).toImage());
    }
    // Between sizes and copied, as the window and its title bar ask for it.
    const QIcon copy = read;
    QCOMPARE(copy.pixmap(QSize(40, 40)).toImage(), reference.pixmap(QSize(40, 40)).toImage());
}

QTEST_MAIN(TestIconFileEngine)
#include "tst_iconfileengine.moc"
