#include "wrappingheader.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>
#include <QtTest>

// The wrapping header keeps its measures between rows; each of these changes must still
// reach its height: the column width, the title, the font.
class TstWrappingHeader : public QObject
{
    Q_OBJECT
private slots:
    void heightFollowsWidthTitleAndFont();
};

namespace {

const QString kLongTitle = QStringLiteral("first second third fourth fifth sixth");

int lines(const QHeaderView* header, int width, const QString& text)
{
    // A reader of its own: the words laid out at the section's width, less a generous padding.
    const QFontMetrics fm = header->fontMetrics();
    const QRect r = fm.boundingRect(QRect(0, 0, width - 24, 1 << 16), Qt::AlignCenter | Qt::TextWordWrap, text);
    return qMax(1, r.height() / fm.lineSpacing());
}

} // namespace

void TstWrappingHeader::heightFollowsWidthTitleAndFont()
{
    QTableWidget table(3, 2);
    WrappingHeader* header = WrappingHeader::install(&table);
    table.setHorizontalHeaderLabels({QStringLiteral("A"), kLongTitle});
    table.resize(800, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    table.setColumnWidth(1, 600);
    const int oneLine = header->sizeHint().height();
    QCOMPARE(lines(header, 600, kLongTitle), 1);

    // Rows come and go without a change of the header.
    table.setRowCount(50);
    QCOMPARE(header->sizeHint().height(), oneLine);

    table.setColumnWidth(1, 90);
    const int narrowLines = lines(header, 90, kLongTitle);
    QVERIFY(narrowLines >= 3);
    const int narrow = header->sizeHint().height();
    QVERIFY2(narrow >= oneLine + (narrowLines - 1) * header->fontMetrics().lineSpacing() - 2,
             qPrintable(QStringLiteral("%1 at one line %2").arg(narrow).arg(oneLine)));
    table.setRowCount(60);
    QCOMPARE(header->sizeHint().height(), narrow);

    // A short title at the same width is one line again.
    table.setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("B")});
    QCOMPARE(header->sizeHint().height(), oneLine);
    table.setHorizontalHeaderLabels({QStringLiteral("A"), kLongTitle});
    QCOMPARE(header->sizeHint().height(), narrow);

    // A larger font makes the lines taller.
    QFont big = header->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    header->setFont(big);
    QVERIFY2(header->sizeHint().height() > narrow,
             qPrintable(QStringLiteral("%1 after the font, %2 before").arg(header->sizeHint().height()).arg(narrow)));

    table.setColumnWidth(1, 2000);
    QVERIFY(header->sizeHint().height() < narrow);
}

QTEST_MAIN(TstWrappingHeader)
#include "tst_wrappingheader.moc"
