#pragma once

#include <QString>

// Proposed path of an export file: the user's documents folder (the home directory
// when the platform names none) and the file name. The folder is not checked.
QString defaultExportPath(const QString& name);
