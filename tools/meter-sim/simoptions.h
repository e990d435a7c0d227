#pragma once

#include "faultinjector.h"
#include "recordstore.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The command line of meter-sim.
class SimOptions
{
public:
    static constexpr int kDefaultPort = 2000;
    static constexpr int kDefaultBaud = 115200;
    static constexpr int kMaxAddress = 247;

    QString model = QStringLiteral("5560");   // display name of the profile
    int address = 1;
    int meters = 1;
    // Given as a list ("3,17,200"): these meters share one bus (serial) or one port (TCP,
    // as behind a gateway); empty for a single address.
    QVector<int> addressList;
    int port = kDefaultPort;
    QString listen = QStringLiteral("127.0.0.1");
    QString serial;                            // empty: TCP
    int baud = kDefaultBaud;
    // The other end of a pty pair, the one the program opens: requests are answered only
    // while the speed set there is `baud`.
    QString peer;
    quint32 seed = 1;
    FaultConfig faults;
    qint64 records = 0;
    qint64 emptyRecords = 0;
    quint32 logInterval = 1;
    RecordOptions record;
    bool verbose = false;
    bool help = false;

    // False with a reason for options that do not make sense; `arguments` starts with
    // the program name.
    bool parse(const QStringList& arguments, QString* error);
    static QString helpText();
    // The profile's display name for what a user may type: "5120A", "5128A",
    // "5120A/5128A", "5340A", "5560" (any case); empty when unknown.
    static QString resolveModel(const QString& text);
    // Every slave address served: the list, or address..address+meters-1 on a serial bus.
    QVector<int> busAddresses() const;
};
