/*
 * Proposes where an export goes by joining folder and name with "/", which Qt accepts everywhere.
 */
#include "exportpath.h"

#include <QDir>
#include <QStandardPaths>

QString defaultExportPath(const QString& name)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return folder + QLatin1Char('/') + name;
}
