#pragma once

#include <QString>

// The communication log "comm_log.txt": one time-stamped line per frame or link error.

// Resolved once per process: beside the executable when that file can be appended to,
// else in the per-user application data folder. One file per running instance: the
// first holds "comm_log.txt" by a lock file; a second one started from the same folder
// writes "comm_log-2.txt", and so on, so that no instance empties another's log.
QString logPath();

// The instance's file for a chosen "comm_log.txt": the first of comm_log.txt,
// comm_log-2.txt, ... whose lock this process gets (and keeps until it ends).
QString instanceLogPath(const QString& basePath);

// The n-th older file of a log: "comm_log.txt" -> "comm_log.1.txt", "comm_log-2.txt" ->
// "comm_log-2.1.txt".
QString rotatedLogPath(const QString& path, int n);

// Tries executableDir + "/comm_log.txt", then appDataDir + "/comm_log.txt" (creating
// appDataDir), or the temporary folder when appDataDir is empty, never the root.
// logPath() is this with the process's folders.
QString chooseLogPath(const QString& executableDir, const QString& appDataDir);

// Appends "HH:mm:ss.zzz <text>". Lines are gathered and written as whole lines within
// kLogFlushMs (at once when much has gathered, and when the application ends); the file
// is opened only for that write, so it may be read or deleted meanwhile and is created
// again by the next write. A line that cannot be written is dropped.
void appendLog(const QString& text);

// Writes the gathered lines now.
void flushLog();

// Empties the log: drops the gathered lines and deletes the file.
void clearLog();

// Start-up: the gathered lines are written, then the previous session's log becomes
// comm_log.1.txt (the older ones move on, up to kLogKeptFiles) and this one starts empty.
void startNewLog();

// The log moves on to a fresh file once it reaches this size (tests make it smaller).
void setLogRotationBytes(qint64 bytes);

constexpr int kLogFlushMs = 500;
// At full speed the timer, not the size, brings the write: two a second.
constexpr int kLogFlushBytes = 4 * 1024 * 1024;
constexpr int kLogLineReserve = 4096;
constexpr qint64 kLogRotationBytes = 50LL * 1024 * 1024;
constexpr int kLogKeptFiles = 3;
constexpr int kLogMaxInstances = 9;
