#pragma once

#include "faultinjector.h"
#include "recordstore.h"

#include <QString>
#include <QStringList>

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
    int port = kDefaultPort;
    QString listen = QStringLiteral("127.0.0.1");
    QString serial;                            // empty: TCP
    int baud = kDefaultBaud;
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
};
