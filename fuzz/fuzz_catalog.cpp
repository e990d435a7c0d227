// The catalog loader on arbitrary file contents. Its result is compared with a parse
// written out again here, and every entry must translate to its English.

#include "catalog.h"
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// The numbers after each "%" (one or two digits), as a sorted set.
QList<int> referencePlaceholders(const QString& text)
{
    QList<int> found;
    int i = 0;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1).isDigit()) {
            int n = text.at(i + 1).digitValue();
            if (i + 2 < text.size() && text.at(i + 2).isDigit())
                n = 10 * n + text.at(i + 2).digitValue();
            if (!found.contains(n))
                found.append(n);
        }
        ++i;
    }
    std::sort(found.begin(), found.end());
    return found;
}

Catalog referenceParse(const QByteArray& utf8)
{
    Catalog out;
    // Every byte decoded (a NUL too); bytes that are no UTF-8 become U+FFFD.
    const QString all = QString::fromUtf8(utf8.constData(), utf8.size());
    QString line;
    auto take = [&]() {
        QString l = line;
        line.clear();
        if (!l.isEmpty() && l.at(l.size() - 1) == QLatin1Char('\r'))
            l.chop(1);
        if (l.isEmpty() || l.at(0) == QLatin1Char('#'))
            return;
        int tab = -1;
        for (int i = 0; i < l.size() && tab < 0; ++i)
            if (l.at(i) == QLatin1Char('\t'))
                tab = i;
        if (tab <= 0 || tab == l.size() - 1)
            return;
        auto unescape = [](const QString& s) {
            QString r;
            for (int i = 0; i < s.size(); ++i) {
                if (s.at(i) == QLatin1Char('\\') && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('n')) {
                    r += QLatin1Char('\n');
                    ++i;
                } else {
                    r += s.at(i);
                }
            }
            return r;
        };
        const QString key = unescape(l.left(tab));
        const QString value = unescape(l.mid(tab + 1));
        // A line that breaks the format is skipped: a NUL, undecodable bytes, or an English
        // text whose placeholders are not the Chinese text's.
        if (l.contains(QChar(0)) || l.contains(QChar(0xFFFD)))
            return;
        if (referencePlaceholders(key) != referencePlaceholders(value))
            return;
        out.insert(key, value);
    };
    for (QChar c : all) {
        if (c == QLatin1Char('\n'))
            take();
        else
            line += c;
    }
    take();
    return out;
}

QTemporaryDir* folder()
{
    static QTemporaryDir dir;
    return &dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    QDir(folder()->path()).mkpath(QStringLiteral("i18n"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const Catalog parsed = parseCatalog(bytes);
    FUZZ_REQUIRE(parsed == referenceParse(bytes));

    // Through the file beside the executable, as the program loads it.
    const QString path = folder()->filePath(QStringLiteral("i18n/en.txt"));
    QFile file(path);
    FUZZ_REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_REQUIRE(file.write(bytes) == bytes.size());
    file.close();
    FUZZ_REQUIRE(loadCatalog(folder()->path()) == path);
    // The loader opens the file in text mode, which drops every carriage return.
    QByteArray withoutCr = bytes;
    withoutCr.replace('\r', QByteArray());
    FUZZ_REQUIRE(catalog() == referenceParse(withoutCr));

    setEnglish(true);
    int checked = 0;
    const Catalog loaded = catalog();
    for (auto it = loaded.constBegin(); it != loaded.constEnd() && checked < 64; ++it, ++checked) {
        FUZZ_REQUIRE(!it.key().isEmpty());
        FUZZ_REQUIRE(translate(it.key()) == it.value());
    }
    // A text that no entry starts is shown as it is.
    const QString unknown = QStringLiteral("\u2603") + QString::number(parsed.size());
    bool prefixed = false;
    for (auto it = loaded.constBegin(); it != loaded.constEnd(); ++it)
        prefixed = prefixed || unknown.startsWith(it.key());
    if (!prefixed)
        FUZZ_REQUIRE(translate(unknown) == unknown);
    setEnglish(false);
    FUZZ_REQUIRE(translate(unknown) == unknown);
    return 0;
}
