#include "startup.h"

#include "caretblink.h"
#include "catalog.h"
#include "commlog.h"
#include "fontwarmup.h"
#include "iconfileengine.h"
#include "statustimes.h"
#include "theme.h"
#include "toolkittranslation.h"
#include "toolkitstyle.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QStatusBar>
#include <QSettings>
#include <QTimer>

// Silent unless enabled (QT_LOGGING_RULES="lantuo.startup.info=true"): tells where the
// shipped files were found, which is what a packaging check needs to see.
Q_LOGGING_CATEGORY(lcStartup, "lantuo.startup", QtWarningMsg)

// The theme's images live in this static library; referencing them keeps them linked.
static void initThemeResource()
{
    Q_INIT_RESOURCE(theme);
}

namespace {

const char* const IconFileName = "appicon.ico";
const char* const LicenceFileName = "lgpl-3.0.txt";

} // namespace

QString windowIconPath(const QString& workingDir, const QString& programDir)
{
    const QString name = QString::fromLatin1(IconFileName);
    for (const QString& dir : {workingDir, programDir}) {
        if (dir.isEmpty())
            continue;
        const QFileInfo file(QDir(dir), name);
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return QString();
}

void prepareApplication(QApplication& app, const QString& programDir)
{
    // First the fonts and the icon, which are read beside everything else start-up does.
    const QString sheet = toolkitStyleSheet(QString::fromUtf8(AppStyleSheet));
    new FontWarmup(FontWarmup::sheetFamilies(sheet), &app);
    const QString dir = programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir;
    const QString iconFile = windowIconPath(QDir::currentPath(), dir);
    QApplication::setWindowIcon(iconFile.isEmpty() ? QIcon() : QIcon(new IconFileEngine(iconFile)));

    QApplication::setApplicationName(QStringLiteral("岚拓仪器上位机"));
    initThemeResource();
    app.setStyleSheet(sheet);
    if (!app.findChild<CaretBlink*>(QString(), Qt::FindDirectChildrenOnly))
        new CaretBlink(&app);

    const QString catalogFile = loadCatalog(dir);
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    setEnglish(s.value(QStringLiteral("language"), QStringLiteral("zh"))
                   .toString()
                   .compare(QLatin1String("en"), Qt::CaseInsensitive) == 0);
    const QStringList toolkitFiles =
        isEnglish() ? QStringList() : installToolkitTranslations(app, toolkitTranslationDirs(dir));

    const QFileInfo licence(QDir(dir), QString::fromLatin1(LicenceFileName));
    qCInfo(lcStartup).noquote() << "window icon:" << (iconFile.isEmpty() ? QStringLiteral("none") : iconFile);
    qCInfo(lcStartup).noquote() << "licence text:"
                                << (licence.isFile() ? licence.absoluteFilePath() : QStringLiteral("missing"));
    qCInfo(lcStartup).noquote() << "catalog:" << catalogFile;
    qCInfo(lcStartup).noquote() << "toolkit translations:"
                                << (toolkitFiles.isEmpty() ? QStringLiteral("none") : toolkitFiles.join(QLatin1Char(' ')));
    // Fires once the event loop runs, that is after the main window was built and shown.
    QTimer::singleShot(0, &app, [] { qCInfo(lcStartup) << "event loop running"; });
}

void reportStartupNotices(QMainWindow& window)
{
    const CatalogProblems problems = catalogProblems();
    if (problems.skipped == 0)
        return;
    // The log is never translated; the status bar is.
    const char* const format = "中英对照表 %1 有 %2 行格式错误, 已跳过 (第一处在第 %3 行)";
    appendLog(QString::fromUtf8(format).arg(problems.path).arg(problems.skipped).arg(problems.firstLine));
    window.statusBar()->showMessage(
        translate(format).arg(problems.path).arg(problems.skipped).arg(problems.firstLine), StatusTime::Procedure);
}
