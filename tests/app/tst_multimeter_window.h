#pragma once

// Shared by the multi-meter tests that run the whole window: where the window keeps its
// journal, and the multi-meter page brought to the front (it shows rows only then).

#include "devicesettings.h"
#include "journalstore.h"
#include "multimeterpanel.h"
#include "tst_singlemeter_support.h"

#include <QDir>
#include <QListWidget>
#include <QStandardPaths>

namespace MultiMeter {

inline QString journalPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("journal.sqlite"));
}

inline MultiMeterPanel* showPage(SingleMeter::Window& w)
{
    auto* nav = w.window->findChild<QListWidget*>(QStringLiteral("navList"));
    nav->setCurrentRow(nav->row(nav->findItems(QStringLiteral("多表召测"), Qt::MatchExactly).value(0)));
    return w.window->findChild<MultiMeterPanel*>();
}

// The page as a user left it: these meters over TCP, sampled as fast as the links allow.
inline void saveTcpMeters(const QVector<MeterDevice>& meters, const QString& model)
{
    DeviceSettings::saveDevices(meters);
    DeviceSettings::saveAcquisition(9600, 0);
    DeviceSettings::savePageChoices({model, QString(), true});
}

// The window's journal, read on a connection of the test's own.
inline bool openJournal(JournalStore& reader)
{
    JournalConfig store;
    store.sqlitePath = journalPath();
    return reader.open(store);
}

} // namespace MultiMeter
