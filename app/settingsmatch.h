#pragma once

#include <QString>
#include <QStringList>

// How stored selector texts find their item again; -1 when nothing matches.

// The first item that contains the stored text or is contained in it (with case).
int matchModelItem(const QStringList& items, const QString& stored);
// The first item that starts with the stored port name (with case).
int matchPortItem(const QStringList& items, const QString& stored);
