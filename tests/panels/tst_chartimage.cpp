#include "chartimage.h"
#include "userprompt.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

// "保存图片": the file chosen, the PNG read back, a failed save that leaves the earlier
// file as it was, and a cancel that writes nothing.
class TstChartImage : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { UserPrompt::setSaveHandler({}); }
    void savesReadsAndFails();
};

void TstChartImage::savesReadsAndFails()
{
    QTemporaryDir dir;
    QString answer = dir.filePath(QStringLiteral("trend.png"));
    UserPrompt::SaveRequest asked;
    UserPrompt::setSaveHandler([&](QWidget*, const UserPrompt::SaveRequest& r) {
        asked = r;
        return answer;
    });
    QImage image(320, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter(&image).fillRect(10, 10, 50, 30, QColor(226, 75, 74));

    QCOMPARE(saveChartImage(nullptr, image, QStringLiteral("趋势图_%1.png")), QStringLiteral("已保存图片到 %1").arg(answer));
    QVERIFY2(QRegularExpression(QStringLiteral("/趋势图_\\d{8}_\\d{6}\\.png$")).match(asked.path).hasMatch(),
             qPrintable(asked.path));
    QImageReader reader(answer);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage back = reader.read();
    QCOMPARE(back.size(), image.size());
    QCOMPARE(back.pixelColor(20, 20), QColor(226, 75, 74));

    // A folder that does not exist: said so, nothing written.
    const QString bad = dir.filePath(QStringLiteral("missing/trend.png"));
    answer = bad;
    QVERIFY(saveChartImage(nullptr, image, QStringLiteral("趋势图_%1.png")).startsWith(QStringLiteral("保存图片失败")));
    QVERIFY(!QFile::exists(bad));

    // Cancelled: no text, no file.
    answer.clear();
    QVERIFY(saveChartImage(nullptr, image, QStringLiteral("趋势图_%1.png")).isEmpty());
}

QTEST_MAIN(TstChartImage)
#include "tst_chartimage.moc"
