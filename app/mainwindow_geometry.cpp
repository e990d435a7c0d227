#include "mainwindow.h"

#include "windowplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSplitter>

namespace {
constexpr int PreferredWidth = 1280;
constexpr int PreferredHeight = 820;
// Title bar and borders of a Windows 10 window at 100 % scale.
const QMargins WindowsFrame(8, 31, 8, 8);
const char* const RectKey = "window/rect";
const char* const MaximizedKey = "window/maximized";
const char* const SplitterGroup = "window/splitters/";
// Set on a splitter once its stored state has been applied: pages built later bring
// their splitters later.
const char* const RestoredProperty = "splitterRestored";
} // namespace

void MainWindow::placeWindow()
{
    // Windows puts its frame around the client area, and the frame must fit as well; X11
    // window managers fit a window into the work area themselves (and Xvfb has none).
    const QMargins frame = QGuiApplication::platformName() == QLatin1String("windows") ? WindowsFrame : QMargins();
    const QRect available = screen()->availableGeometry();
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    const QRect stored = s.value(QLatin1String(RectKey)).toRect();
    if (WindowPlacement::fits(stored, available, frame))
        setGeometry(stored);
    else
        setGeometry(WindowPlacement::fitted(available, QSize(PreferredWidth, PreferredHeight), frame));
    if (s.value(QLatin1String(MaximizedKey)).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::saveWindowLayout()
{
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    s.setValue(QLatin1String(RectKey), normalGeometry());
    s.setValue(QLatin1String(MaximizedKey), isMaximized());
    const QList<QSplitter*> splitters = findChildren<QSplitter*>();
    for (QSplitter* splitter : splitters) {
        if (!splitter->objectName().isEmpty())
            s.setValue(QLatin1String(SplitterGroup) + splitter->objectName(), splitter->saveState());
    }
}

void MainWindow::restoreSplitters(QWidget* root)
{
    if (!root)
        return;
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    const QList<QSplitter*> splitters = root->findChildren<QSplitter*>();
    for (QSplitter* splitter : splitters) {
        if (splitter->objectName().isEmpty() || splitter->property(RestoredProperty).toBool())
            continue;
        splitter->setProperty(RestoredProperty, true);
        const QByteArray state = s.value(QLatin1String(SplitterGroup) + splitter->objectName()).toByteArray();
        if (!state.isEmpty())
            splitter->restoreState(state);
    }
}
