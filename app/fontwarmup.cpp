/*
 * Pulls the font-family lists out of style sheet text, and measures a sample string in each given
 * list on a thread begun by the constructor. wait() joins that thread, and so does the destructor.
 */
#include "fontwarmup.h"

#include <QFont>
#include <QFontMetrics>
#include <QRegularExpression>

namespace {

// Latin, digits and Han: a script the window writes in has fallback fonts of its own.
const char* const SampleText = "Ab1 实时数据";

} // namespace

FontWarmup::FontWarmup(const QVector<QStringList>& families, QObject* parent) : QObject(parent)
{
    m_worker = std::thread([families] {
        const QString sample = QString::fromUtf8(SampleText);
        for (const QStringList& list : families) {
            QFont font;
            font.setFamilies(list);
            // The width is discarded; measuring is what makes Qt look up the family and its
            // fallbacks.
            QFontMetrics(font).horizontalAdvance(sample);
        }
    });
}

FontWarmup::~FontWarmup()
{
    wait();
}

void FontWarmup::wait()
{
    // Not joinable after the first join, so a wait() before the destructor's own does no harm.
    if (m_worker.joinable())
        m_worker.join();
}

QVector<QStringList> FontWarmup::sheetFamilies(const QString& sheet)
{
    static const QRegularExpression declaration(QStringLiteral("font-family\\s*:\\s*([^;}]*)"));
    QVector<QStringList> lists;
    QRegularExpressionMatchIterator it = declaration.globalMatch(sheet);
    while (it.hasNext()) {
        QStringList names;
        const QStringList parts = it.next().captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QString name : parts) {
            name = name.trimmed();
            // Strips one character at each end: "A B", serif in the sheet gives the two names A B
            // and serif.
            if (name.size() >= 2 && (name.startsWith(QLatin1Char('"')) || name.startsWith(QLatin1Char('\''))))
                name = name.mid(1, name.size() - 2);
            if (!name.isEmpty())
                names << name;
        }
        if (!names.isEmpty() && !lists.contains(names))
            lists << names;
    }
    return lists;
}
