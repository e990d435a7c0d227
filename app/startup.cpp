#include "startup.h"

#include "catalog.h"
#include "theme.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>

void prepareApplication(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("岚拓仪器上位机"));
    const QString iconFile = QStringLiteral("appicon.ico");
    QApplication::setWindowIcon(QFileInfo::exists(iconFile) ? QIcon(iconFile) : QIcon());
    app.setStyleSheet(QString::fromUtf8(AppStyleSheet));

    loadCatalog(QCoreApplication::applicationDirPath());
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    setEnglish(s.value(QStringLiteral("language"), QStringLiteral("zh"))
                   .toString()
                   .compare(QLatin1String("en"), Qt::CaseInsensitive) == 0);
}
