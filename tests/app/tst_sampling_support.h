#pragma once

// Shared by the sampling tests: the sampling page of a window under test and a record
// of what the link carried, to compare finished rows with what the meter sent.

#include "tst_singlemeter_support.h"

#include "waveformpanel.h"
#include "waveformwidget.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QListWidget>
#include <QTableView>
#include <cstring>

namespace Sampling {

struct LinkEvent
{
    bool sent = false;
    quint16 start = 0;     // register of the request this event belongs to
    QByteArray frame;
};

// Every request and reply of a link, with the request's start register; for each
// finished table row, the events that preceded it.
class Traffic : public QObject
{
public:
    Traffic(Transport* link, QAbstractItemModel* rows)
    {
        connect(link, &Transport::logMessage, this, [this](const QString& line) {
            const bool sent = line.startsWith(QStringLiteral("[发] "));
            if (!sent && !line.startsWith(QStringLiteral("[收] ")))
                return;
            const QByteArray frame = QByteArray::fromHex(line.mid(4).toLatin1());
            if (sent)
                m_lastStart = quint16((quint8(frame[2]) << 8) | quint8(frame[3]));
            events.append({sent, m_lastStart, frame});
        });
        connect(rows, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int) { eventsBeforeRow.insert(first, events); });
    }

    QList<LinkEvent> events;
    QHash<int, QList<LinkEvent>> eventsBeforeRow;

private:
    quint16 m_lastStart = 0;
};

// A float from the reply's data bytes, high word first: our own decode, not the codec's.
inline float replyFloat(const QByteArray& reply, int registerIndex)
{
    const int at = 3 + 2 * registerIndex;
    const quint32 bits = (quint32(quint8(reply[at])) << 24) | (quint32(quint8(reply[at + 1])) << 16)
        | (quint32(quint8(reply[at + 2])) << 8) | quint32(quint8(reply[at + 3]));
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

struct Page
{
    explicit Page(SingleMeter::Window& w) : panel(w.window->findChild<WaveformPanel*>())
    {
        table = panel->findChild<QTableView*>(QStringLiteral("sampleTable"));
        chart = panel->findChild<WaveformWidget*>(QStringLiteral("wavePanel"));
        startStop = panel->findChild<QPushButton*>(QStringLiteral("primaryBtn"));
        exportBtn = panel->findChild<QPushButton*>(QStringLiteral("exportBtn"));
        clearBtn = panel->findChild<QPushButton*>(QStringLiteral("clearBtn"));
        interval = panel->findChild<QSpinBox*>(QStringLiteral("intervalSpin"));
        xWindow = panel->findChild<QSpinBox*>(QStringLiteral("xWindowSpin"));
        unit = panel->findChild<QComboBox*>(QStringLiteral("unitCombo"));
        count = panel->findChild<QLabel*>(QStringLiteral("countLabel"));
        hint = panel->findChild<QLabel*>(QStringLiteral("hintLabel"));
    }
    QAbstractItemModel* rows() const { return table->model(); }
    int rowCount() const { return rows()->rowCount(); }
    QStringList row(int r) const
    {
        QStringList texts;
        for (int c = 0; c < rows()->columnCount(); ++c)
            texts << rows()->index(r, c).data().toString();
        return texts;
    }
    // The cells as kept and exported: every digit of each value.
    QStringList exactRow(int r) const
    {
        QStringList texts;
        for (int c = 0; c < rows()->columnCount(); ++c)
            texts << rows()->index(r, c).data(Qt::UserRole).toString();
        return texts;
    }
    QStringList headers() const
    {
        QStringList texts;
        for (int c = 0; c < rows()->columnCount(); ++c)
            texts << rows()->headerData(c, Qt::Horizontal).toString();
        return texts;
    }
    bool isSampling() const { return startStop->property("sampling").toBool(); }

    WaveformPanel* panel;
    QTableView* table;
    WaveformWidget* chart;
    QPushButton* startStop;
    QPushButton* exportBtn;
    QPushButton* clearBtn;
    QSpinBox* interval;
    QSpinBox* xWindow;
    QComboBox* unit;
    QLabel* count;
    QLabel* hint;
};

// Starts a run at the given interval once the connection sequence has settled.
inline void startSampling(SingleMeter::Window& w, Page& page, int seconds)
{
    w.child<QListWidget>("navList")->setCurrentRow(2);
    page.interval->setValue(seconds);
    page.startStop->click();
}

} // namespace Sampling
