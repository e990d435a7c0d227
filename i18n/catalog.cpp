/*
 * Translates interface texts through one process-wide catalog. Loading picks a file, parses it and
 * replaces the catalog together with its problem record; the language flag is separate, so
 * switching languages needs no reload. A lookup tries the whole text, then a split into two known
 * parts, and falls back to the Chinese text, so a missing entry still shows something readable.
 */
#include "catalog.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>
#include <algorithm>

namespace {
// The shipped catalog is some 40 KB; a file far larger is no catalog.
constexpr qint64 kMaxCatalogBytes = 4 * 1024 * 1024;

Catalog g_catalog;
bool g_english = false;
CatalogProblems g_problems;

// The distinct placeholder numbers in ascending order, so a translation may reorder or repeat
// them: "%2 / %1" matches "%1 / %2".
QVector<int> placeholders(const QString& text)
{
    QVector<int> numbers;
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('%') || !text[i + 1].isDigit())
            continue;
        int n = text[i + 1].digitValue();
        // A placeholder has at most two digits, as in QString::arg: "%12" is number 12, and "%123"
        // is 12 followed by a plain 3.
        if (i + 2 < text.size() && text[i + 2].isDigit())
            n = n * 10 + text[i + 2].digitValue();
        if (!numbers.contains(n))
            numbers.append(n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool breaksFormat(const QString& line, const QString& chinese, const QString& english)
{
    // fromUtf8 puts the replacement character where bytes cannot be decoded, so finding it reveals
    // a damaged line.
    if (line.contains(QChar(0)) || line.contains(QChar::ReplacementCharacter))
        return true;
    return placeholders(chinese) != placeholders(english);
}

QString lookup(const QString& text)
{
    const auto it = g_catalog.constFind(text);
    if (it != g_catalog.constEnd())
        return it.value();

    // No entry fits the whole text, so every key that begins it is a possible head. With keys "A",
    // "AB", "BCD" and "CD", the text "ABCD" is split as "AB" + "CD", since the longest head is
    // tried first.
    QVector<int> prefixLengths;
    for (auto key = g_catalog.constBegin(); key != g_catalog.constEnd(); ++key) {
        const QString& k = key.key();
        if (!k.isEmpty() && k.size() < text.size() && text.startsWith(k))
            prefixLengths.append(k.size());
    }
    std::sort(prefixLengths.begin(), prefixLengths.end(), std::greater<int>());
    for (int length : prefixLengths) {
        const auto tail = g_catalog.constFind(text.mid(length));
        if (tail != g_catalog.constEnd())
            return g_catalog.value(text.left(length)) + QLatin1Char(' ') + tail.value();
    }
    return text;
}
} // namespace

QString translate(const char* utf8Text)
{
    const QString text = QString::fromUtf8(utf8Text);
    return g_english ? lookup(text) : text;
}

QString translate(const QString& text)
{
    if (!g_english || text.isEmpty())
        return text;
    return lookup(text);
}

bool isEnglish()
{
    return g_english;
}

void setEnglish(bool english)
{
    g_english = english;
}

Catalog parseCatalog(const QByteArray& utf8, CatalogProblems* problems)
{
    Catalog result;
    // With the size: the QByteArray overload would end the text at a NUL byte.
    const QString all = QString::fromUtf8(utf8.constData(), utf8.size());
    const QStringList lines = all.split(QLatin1Char('\n'));
    int number = 0;
    for (QString line : lines) {
        // Counted before anything is skipped, so that firstLine matches the line number an editor
        // shows.
        ++number;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int tab = line.indexOf(QLatin1Char('\t'));
        // Skips a line with no tab, with nothing before its first tab, or with nothing after it.
        // Later tabs belong to the English text.
        if (tab <= 0 || tab == line.size() - 1)
            continue;
        QString chinese = line.left(tab);
        QString english = line.mid(tab + 1);
        // Unescaped only after the split into lines and halves, so that a line break inside an
        // entry cannot end it early.
        chinese.replace(QLatin1String("\\n"), QLatin1String("\n"));
        english.replace(QLatin1String("\\n"), QLatin1String("\n"));
        if (breaksFormat(line, chinese, english)) {
            if (problems) {
                if (problems->skipped++ == 0)
                    problems->firstLine = number;
            }
            continue;
        }
        result.insert(chinese, english);
    }
    return result;
}

void setCatalog(const Catalog& catalog)
{
    g_catalog = catalog;
}

const Catalog& catalog()
{
    return g_catalog;
}

// Q_INIT_RESOURCE must not be used inside a namespace, which is why this function is static at
// file level rather than in the anonymous one.
static void initCatalogResource()
{
    // The resource lives in a static library; referencing it here keeps it linked.
    Q_INIT_RESOURCE(i18n);
}

QString loadCatalog(const QString& executableDir)
{
    initCatalogResource();
    const QString external = executableDir + QStringLiteral("/i18n/en.txt");
    for (const QString& path : {external, QStringLiteral(":/i18n/en.txt")}) {
        QFile file(path);
        // Only a regular file: a FIFO or a device there would block or never end.
        if (path == external && !QFileInfo(path).isFile())
            continue;
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            // Cleared once a file has opened, so counts of an earlier load do not add up with this
            // one's.
            g_problems = CatalogProblems();
            g_problems.path = path;
            setCatalog(parseCatalog(file.read(kMaxCatalogBytes), &g_problems));
            return path;
        }
    }
    // Nothing opened: the previous catalog and its problem record stay in force.
    return QString();
}

CatalogProblems catalogProblems()
{
    return g_problems;
}
