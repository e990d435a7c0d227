#pragma once

#include "runinfo.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

// Where the sampling journal keeps its runs: an embedded SQLite file (the default) or
// a PostgreSQL server shared by several stations. The password is held for the
// connection only; nothing of the journal writes it anywhere or shows it.
struct JournalConfig
{
    enum class Backend { Sqlite, Postgres };
    Backend backend = Backend::Sqlite;
    QString sqlitePath;
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;

    // "sqlite /path" or "postgres user@host:port/db": what status texts may name.
    QString describe() const;
};

// One sampling run as the journal holds it.
struct JournalRun
{
    qint64 id = -1;
    QString station;        // the computer that took the run
    QString model;
    QString endpoint;       // the link, e.g. "127.0.0.1:2000" or "/dev/ttyUSB0@115200"
    QDateTime started;
    QDateTime ended;        // invalid while the run goes on, or when it never ended
    QStringList columns;    // titles of the value columns, the time column first
    QStringList meters;     // the meters of a multi-meter run, as the page labels them; empty otherwise
    qint64 rowCount = 0;
    bool abandoned = false; // not ended, and no running program holds it any more
    bool recovered = false; // taken over after its program died: ended by the recovery
    qint64 lostRows = 0;    // rows a damaged store no longer gave up when it was rescued
    RunInfo info;           // what the operator noted about the run; empty in older stores
};

// One completed row: its time text and value texts exactly as shown and exported.
struct JournalRow
{
    QString time;
    QStringList values;
    int meter = -1;         // a multi-meter run: the index of the meter in JournalRun::meters
};

// How the journal keeps a list of texts in one column: a compact JSON array.
namespace JournalText {
QString encodeList(const QStringList& list);
QStringList decodeList(const QString& text);
// The items of an encoded list as views into the text, without copies: true when the
// text is simple enough for that (no escapes); otherwise false, and decodeList reads it.
bool listItems(const QString& text, QVector<QStringView>* items);
// A row's local time text, "yyyy-MM-dd HH:mm:ss" with or without ".zzz".
QDateTime rowTime(const QString& text);
} // namespace JournalText

// The journal as the settings store's group "journal" configures it (the window's and the
// command-line tool's store are one); *enabled false when the journal is turned off.
JournalConfig journalConfigFromSettings(bool* enabled);
