/*
 * Rewrites numeric font weights in style sheet text and makes a widget's look follow a changed
 * property.
 */
#include "toolkitstyle.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QFont>
#include <QRegularExpression>
#endif

QString toolkitStyleSheet(const QString& sheet)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // The second group holds the digits alone, so named weights such as bold never match and stay
    // as written.
    static const QRegularExpression weight(QStringLiteral("(font-weight\\s*:\\s*)(\\d+)"));
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = weight.globalMatch(sheet);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Qt 5's reading of a CSS weight, then Qt 6's own name for that weight.
        const int qt5Weight = qMin(qRound(m.capturedView(2).toInt() / 8.0), 99);
        // For 500, 62.5 is rounded to 63, the old DemiBold, which weight() returns as 600.
        QFont font;
        font.setLegacyWeight(qt5Weight);
        out += sheet.mid(from, m.capturedStart(2) - from);
        out += QString::number(int(font.weight()));
        from = m.capturedEnd(2);
    }
    // Without a match, from is still 0 and this copies the whole sheet.
    out += sheet.mid(from);
    return out;
#else
    return sheet;
#endif
}

void setStyleProperty(QWidget* widget, const char* name, const QVariant& value)
{
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}
