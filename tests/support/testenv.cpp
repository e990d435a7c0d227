/*
 * Answers where tests find their files and helper programs, taking environment variables first and
 * falling back to the current or application directory.
 */
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace TestEnv {

QString sourceDir()
{
    const QString dir = qEnvironmentVariable("LANTUO_SOURCE_DIR");
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

QString binDir()
{
    const QString dir = qEnvironmentVariable("LANTUO_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

QString debianPython()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                  : QStringLiteral("python3");
}

bool peersRequired()
{
    // An unset or non-numeric variable reads as 0, which leaves the peers optional.
    return qEnvironmentVariableIntValue("LANTUO_REQUIRE_PEERS") == 1;
}

} // namespace TestEnv
