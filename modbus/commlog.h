#pragma once

#include <QString>

// The communication log "comm_log.txt": one time-stamped line per frame or link error.

// Resolved once per process: beside the executable when that file can be appended to,
// else in the per-user application data folder.
QString logPath();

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

// Empties the log: drops the gathered lines and deletes the file (start-up).
void clearLog();

constexpr int kLogFlushMs = 500;
constexpr int kLogFlushBytes = 64 * 1024;
