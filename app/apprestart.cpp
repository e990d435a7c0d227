/*
 * Keeps one replaceable handler in a function-local static, created on first use; restart() calls
 * it in place of the default launch and quit.
 */
#include "apprestart.h"

#include <QCoreApplication>
#include <QProcess>

namespace {

AppRestart::Handler& handler()
{
    static AppRestart::Handler h;
    return h;
}

} // namespace

void AppRestart::setHandler(Handler h)
{
    handler() = std::move(h);
}

void AppRestart::restart()
{
    if (handler()) {
        handler()();
        return;
    }
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
    QCoreApplication::quit();
}
