#pragma once

#include <QString>

class QApplication;
class QMainWindow;

// Everything start-up does before the main window is built: application name, window
// icon, the theme, the caret that stops blinking, and the catalog with the language
// setting. programDir is where the shipped files lie; empty means the executable's folder.
void prepareApplication(QApplication& app, const QString& programDir = QString());

// The window icon file: "appicon.ico" in the working directory, else the one beside the
// executable (a program started from a launcher has another working directory); empty
// when neither exists.
QString windowIconPath(const QString& workingDir, const QString& programDir);

// Start-up notices that need the window: catalog lines skipped for breaking the format
// (their count and the first line's number), in the status bar and the comm log.
void reportStartupNotices(QMainWindow& window);
