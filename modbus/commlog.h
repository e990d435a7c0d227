#pragma once

#include <QString>

// The communication log "comm_log.txt": one time-stamped line per frame or link error.

// Resolved once per process: beside the executable when that file can be appended to,
// else in the per-user application data folder.
QString logPath();

// Tries executableDir + "/comm_log.txt", then appDataDir + "/comm_log.txt" (creating
// appDataDir when it is not empty). logPath() is this with the process's folders.
QString chooseLogPath(const QString& executableDir, const QString& appDataDir);

// Appends "HH:mm:ss.zzz <text>"; the file is opened and closed for every line, so it may
// be read or deleted meanwhile. A line that cannot be written is dropped.
void appendLog(const QString& text);
