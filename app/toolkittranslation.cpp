/*
 * Tries each catalogue in the folders in order and stops at the first copy that loads, so later
 * folders serve only as fallbacks.
 */
#include "toolkittranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
// qtbase holds the dialogs and buttons; the serial port's errors have their own file
// (Qt 6 ships it, Qt 5's Debian package does not).
const char* const kToolkitCatalogs[] = {"qtbase_zh_CN", "qtserialport_zh_CN"};
} // namespace

QStringList toolkitTranslationDirs(const QString& programDir)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString qtDir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    const QString qtDir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    return {programDir + QStringLiteral("/translations"), qtDir};
}

QStringList installToolkitTranslations(QCoreApplication& app, const QStringList& dirs)
{
    QStringList installed;
    for (const char* name : kToolkitCatalogs) {
        for (const QString& dir : dirs) {
            const QString path = QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".qm"));
            if (!QFileInfo(path).isFile())
                continue;
            // The application keeps only a pointer to an installed translator, so the object must
            // outlive this function; app owns it as parent.
            auto* translator = new QTranslator(&app);
            // A file that exists but does not load is passed over like a missing one, and the next
            // folder is tried.
            if (translator->load(path) && QCoreApplication::installTranslator(translator)) {
                installed << path;
                break;
            }
            delete translator;
        }
    }
    return installed;
}
