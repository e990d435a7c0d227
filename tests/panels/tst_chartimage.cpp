#include "chartimage.h"
#include "imagesizedialog.h"
#include "userprompt.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

// "保存图片": the size asked for, the file chosen, the PNG read back, a failed save that
// leaves the earlier file as it was, and a cancel that writes nothing.
class TstChartImage : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        UserPrompt::setSaveHandler({});
        UserPrompt::setDialogHandler({});
    }
    void savesReadsAndFails();
    void chosenSize_data();
    void chosenSize();
};

namespace {
const QColor kMark(226, 75, 74);

// Answers the size dialog: the size shown, a size typed in, or cancel.
void answerSize(const QSize& typed, bool accept = true)
{
    UserPrompt::setDialogHandler([typed, accept](QDialog* dialog) {
        if (!accept)
            return int(QDialog::Rejected);
        if (typed.isValid()) {
            dialog->findChild<QRadioButton*>(QStringLiteral("chosenSizeRadio"))->setChecked(true);
            dialog->findChild<QSpinBox*>(QStringLiteral("imageWidthSpin"))->setValue(typed.width());
            dialog->findChild<QSpinBox*>(QStringLiteral("imageHeightSpin"))->setValue(typed.height());
        }
        return int(QDialog::Accepted);
    });
}

QImage readPng(const QString& path)
{
    QImageReader reader(path);
    return reader.format() == QByteArray("png") ? reader.read() : QImage();
}
} // namespace

void TstChartImage::savesReadsAndFails()
{
    QTemporaryDir dir;
    QString answer = dir.filePath(QStringLiteral("trend.png"));
    UserPrompt::SaveRequest asked;
    UserPrompt::setSaveHandler([&](QWidget*, const UserPrompt::SaveRequest& r) {
        asked = r;
        return answer;
    });
    answerSize(QSize());
    QImage image(320, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter(&image).fillRect(10, 10, 50, 30, kMark);

    QCOMPARE(saveChartImage(nullptr, image, QStringLiteral("趋势图_%1.png")), QStringLiteral("已保存图片到 %1").arg(answer));
    QVERIFY2(QRegularExpression(QStringLiteral("/趋势图_\\d{8}_\\d{6}\\.png$")).match(asked.path).hasMatch(),
             qPrintable(asked.path));
    const QImage back = readPng(answer);
    QCOMPARE(back.size(), image.size());
    QCOMPARE(back.pixelColor(20, 20), kMark);

    // A folder that does not exist: said so, nothing written.
    const QString bad = dir.filePath(QStringLiteral("missing/trend.png"));
    answer = bad;
    QVERIFY(saveChartImage(nullptr, image, QStringLiteral("趋势图_%1.png")).startsWith(QStringLiteral("保存图片失败")));
    QVERIFY(!QFile::exists(bad));

    // Cancelled, at the file or at the size: no text, no file.
    answer.clear();
    QVERIFY(saveChartImage(nullptr, image, QStringLiteral("趋势图_%1.png")).isEmpty());
    answer = dir.filePath(QStringLiteral("never.png"));
    answerSize(QSize(), false);
    QVERIFY(saveChartImage(nullptr, image, QStringLiteral("趋势图_%1.png")).isEmpty());
    QVERIFY(!QFile::exists(answer));
}

void TstChartImage::chosenSize_data()
{
    QTest::addColumn<QSize>("typed");      // invalid: the size shown
    QTest::addColumn<QSize>("expected");
    QTest::newRow("as shown") << QSize() << QSize(400, 250);
    QTest::newRow("larger") << QSize(1600, 1000) << QSize(1600, 1000);
    QTest::newRow("smaller, other shape") << QSize(300, 300) << QSize(300, 300);
    QTest::newRow("clamped to the least side") << QSize(10, 5000) << QSize(ImageSizeDialog::MinSide, 5000);
}

// A chart drawn again at the size chosen: the renderer gets that size, the file has it.
void TstChartImage::chosenSize()
{
    QFETCH(QSize, typed);
    QFETCH(QSize, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.png"));
    UserPrompt::setSaveHandler([&](QWidget*, const UserPrompt::SaveRequest&) { return path; });
    answerSize(typed);
    QSize asked;
    const auto render = [&asked](const QSize& size) {
        asked = size;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // Marked in the far corner: a picture drawn at another size and scaled has it elsewhere.
        QPainter(&image).fillRect(size.width() - 6, size.height() - 6, 6, 6, kMark);
        return image;
    };
    QVERIFY(saveChartImage(nullptr, render, QSize(400, 250), QStringLiteral("趋势图_%1.png")).startsWith(QStringLiteral("已保存图片到")));
    QCOMPARE(asked, expected);
    const QImage back = readPng(path);
    QCOMPARE(back.size(), expected);
    QCOMPARE(back.pixelColor(expected.width() - 3, expected.height() - 3), kMark);
    QCOMPARE(back.pixelColor(expected.width() - 10, expected.height() - 10), QColor(Qt::white));

    // A picture of widgets at another size: scaled to fit, on white, the file the size asked.
    QImage shown(400, 200, QImage::Format_ARGB32_Premultiplied);
    shown.fill(kMark);
    QVERIFY(saveChartImage(nullptr, shown, QStringLiteral("谐波图_%1.png")).startsWith(QStringLiteral("已保存图片到")));
    const QImage scaled = readPng(path);
    QCOMPARE(scaled.size(), typed.isValid() ? expected : shown.size());
    QCOMPARE(scaled.pixelColor(scaled.width() / 2, scaled.height() / 2), kMark);
}

QTEST_MAIN(TstChartImage)
#include "tst_chartimage.moc"
