/*
 * Builds a MultiMeterPanel from stored settings and gives a test its buttons, labels, table and
 * session. Constructing a Page saves the settings, installs the two UserPrompt handlers and then
 * creates the panel; from then on prompts and save requests collect in lists. The handlers are set
 * through static calls, so two Pages alive at once would replace each other's.
 */
#pragma once

// Shared by the multi-meter tests: the page with its prompts, its dialog and its save
// answers recorded, configured through the settings store as a user would have left it.

#include "catalog.h"
#include "devicesettings.h"
#include "multimeterpanel.h"
#include "multimetersession.h"
#include "userprompt.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <memory>

namespace MultiMeter {

constexpr int kConnectTimeoutMs = 15000;
constexpr int kSequenceTimeoutMs = 40000;

inline MeterDevice meter(const QString& name, int addr, const QString& host = QString(), quint16 port = 2000)
{
    MeterDevice m;
    m.name = name;
    m.addr = quint8(addr);
    m.host = host;
    m.port = port;
    return m;
}

class Page
{
public:
    // The settings are written before the page is built, as a previous run leaves them.
    Page(const QVector<MeterDevice>& meters, const QString& model, bool tcp, int baud = 115200, int interval = 1)
    {
        DeviceSettings::saveDevices(meters);
        DeviceSettings::saveAcquisition(baud, interval);
        DeviceSettings::savePageChoices({model, QString(), tcp});
        // The captured this stays valid: with a unique_ptr member and its own destructor, a Page
        // can be neither copied nor moved.
        UserPrompt::setPromptHandler([this](QWidget*, const UserPrompt::Prompt& p) {
            prompts.append(p);
            return 0;
        });
        UserPrompt::setSaveHandler([this](QWidget*, const UserPrompt::SaveRequest& r) {
            saveRequests.append(r);
            // Read when the panel asks, so a test may set savePath long after construction.
            return savePath;
        });
        panel = std::make_unique<MultiMeterPanel>();
        panel->resize(1100, 600);
        panel->show();
    }

    ~Page()
    {
        // Members are destroyed in reverse order, which would leave the panel outliving the lists
        // its handlers append to; it therefore goes first.
        panel.reset();
        UserPrompt::setPromptHandler({});
        UserPrompt::setSaveHandler({});
    }

    QWidget* bar(int i) const
    {
        // Both buttons are named primaryBtn, so only the bar tells them apart. An index past the
        // last bar gives a null pointer.
        return panel->findChildren<QWidget*>(QStringLiteral("infoBar")).value(i);
    }
    QPushButton* connectButton() const { return bar(0)->findChild<QPushButton*>(QStringLiteral("primaryBtn")); }
    QPushButton* sampleButton() const { return bar(1)->findChild<QPushButton*>(QStringLiteral("primaryBtn")); }
    QString onlineText() const { return panel->findChild<QLabel*>(QStringLiteral("multOnlineLabel"))->text(); }
    QString rowsText() const { return panel->findChild<QLabel*>(QStringLiteral("multRowsLabel"))->text(); }
    QTableWidget* table() const { return panel->findChild<QTableWidget*>(QStringLiteral("multTable")); }
    MultiMeterSession* session() const { return panel->session(); }

    void addPort(const QString& device)
    {
        auto* ports = panel->findChild<QComboBox*>(QStringLiteral("multPortCombo"));
        ports->addItem(device + QStringLiteral(" - pty"));
        ports->setCurrentIndex(ports->count() - 1);
    }

    // The meter label of table row r, column 1.
    QString device(int r) const
    {
        const QTableWidgetItem* item = table()->item(r, 1);
        return item ? item->text() : QString();
    }

    std::unique_ptr<MultiMeterPanel> panel;
    QList<UserPrompt::Prompt> prompts;
    QList<UserPrompt::SaveRequest> saveRequests;
    QString savePath;
};

inline QString onlineLine(int total, int online)
{
    // onlineLine(3, 2) gives "共 3 台 / 在线 2 台".
    return QStringLiteral("共 %1 台 / 在线 %2 台").arg(total).arg(online);
}

} // namespace MultiMeter
