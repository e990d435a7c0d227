#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

using Catalog = QHash<QString, QString>;   // Chinese text -> English text

// Catalog lookup applied to every user-visible Chinese text when it is shown.
// Chinese mode returns the text; English mode returns the catalog's English, a
// composition of two entries (head + " " + tail), or the text itself.
QString translate(const char* utf8Text);
QString translate(const QString& text);

bool isEnglish();
void setEnglish(bool english);

// Lines of a catalog that break its format and were skipped: a NUL byte or bytes that
// are no UTF-8, or an English text whose placeholders %1, %2, ... are not exactly the
// Chinese text's (a text filled by arg() would come out garbled).
struct CatalogProblems
{
    QString path;        // the catalog loaded last
    int skipped = 0;
    int firstLine = 0;   // 1-based number of the first skipped line, 0 when none
};

// Parses catalog text: "#" comments, blank lines and lines without usable tab ignored,
// later duplicates win. The two characters backslash and n read as a line break, so
// that multi-line texts can have entries.
Catalog parseCatalog(const QByteArray& utf8, CatalogProblems* problems = nullptr);
void setCatalog(const Catalog& catalog);
const Catalog& catalog();

// Loads executableDir + "/i18n/en.txt" when it exists and opens, else the built-in
// ":/i18n/en.txt"; the two are never merged. Returns the path that was loaded, or an
// empty text when neither opened.
QString loadCatalog(const QString& executableDir);
// What loadCatalog skipped in the catalog it loaded.
CatalogProblems catalogProblems();
