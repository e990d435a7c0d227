#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

// Qt's own texts (the file dialog, the standard buttons, socket and serial-port errors)
// follow the interface language: in the Chinese interface Qt's Chinese translations are
// installed. A missing translation file only leaves Qt's English.

// The folders searched, in order: "translations" beside the executable (a deployed
// program carries its own), then the Qt installation's translations folder.
QStringList toolkitTranslationDirs(const QString& programDir);

// Installs on app every one of Qt's Chinese translation files found in the first of dirs
// that has it; returns the paths of the files installed.
QStringList installToolkitTranslations(QCoreApplication& app, const QStringList& dirs);
