#pragma once

// The window's stored-record read against a meter on loopback, timed from the click on
// "读取数据" to the end of the read: what the benchmarks compare other readers with; and
// the simulator with a full record store that they read.

#include "mainwindow.h"
#include "recordpanel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>

// The folder of the program, the simulator and the command-line tool.
inline QString benchBinDir()
{
    const QString fromEnv = qEnvironmentVariable("LANTUO_BIN_DIR");
    return fromEnv.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin") : fromEnv;
}

// A 5560 simulator holding `records` records on a free port; the port, or 0 when it did not start.
inline quint16 startRecordSimulator(QProcess& sim, int records)
{
    constexpr int kStartTimeoutMs = 20000;
    sim.start(QDir(benchBinDir()).filePath(QStringLiteral("meter-sim")),
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--records"), QString::number(records),
               QStringLiteral("--log-interval"), QStringLiteral("60")});
    if (!sim.waitForStarted(kStartTimeoutMs) || !sim.waitForReadyRead(kStartTimeoutMs))
        return 0;
    const QRegularExpression line(QStringLiteral(":(\\d+) model"));
    return quint16(line.match(QString::fromUtf8(sim.readLine())).captured(1).toUInt());
}

inline double runWindowRecordRead(quint16 port, bool harmonics, int expectedRecords)
{
    MainWindow w;
    w.show();
    QEventLoop loop;
    QObject::connect(w.statusBar(), &QStatusBar::messageChanged, &loop, [&](const QString& text) {
        if (text == QStringLiteral("设备信息读取完成") || text.startsWith(QStringLiteral("读取完成"))
            || text.startsWith(QStringLiteral("读取中止")))
            loop.quit();
    });
    w.findChild<QComboBox*>(QStringLiteral("modelCombo"))->setCurrentText(QStringLiteral("5560"));
    w.findChild<QComboBox*>(QStringLiteral("linkModeCombo"))->setCurrentIndex(1);
    w.findChild<QLineEdit*>(QStringLiteral("ipEdit"))->setText(QStringLiteral("127.0.0.1"));
    w.findChild<QSpinBox*>(QStringLiteral("netPortSpin"))->setValue(port);
    w.findChild<QWidget*>(QStringLiteral("appBar"))->findChild<QPushButton*>(QStringLiteral("primaryBtn"))->click();
    loop.exec();
    auto* panel = w.findChild<RecordPanel*>();
    panel->findChild<QCheckBox*>(QStringLiteral("recHarmonicsBox"))->setChecked(harmonics);
    // Connecting to a 5560 starts a harmonic read; the record read is refused until it
    // ends. A read that started disables its button: until then it is asked again.
    auto* read = panel->findChild<QPushButton*>(QStringLiteral("primaryBtn"));
    auto pause = [](int ms) {
        QEventLoop wait;
        QTimer::singleShot(ms, &wait, &QEventLoop::quit);
        wait.exec();
    };
    QElapsedTimer clock;
    for (;;) {
        while (w.currentLink()->pendingCount() != 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        clock.start();
        read->click();
        if (!read->isEnabled())
            break;
        pause(200);
    }
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (panel->recordCount() != expectedRecords)
        std::fprintf(stderr, "program read %d records, expected %d\n", panel->recordCount(), expectedRecords);
    return seconds;
}

