#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// An address list text such as "1-3, 7": parts split at commas and trimmed, empty parts
// ignored; "a-b" (the first "-" neither first nor last) is a range in either direction;
// anything else one address. Addresses lie in 1..255 and are kept once, at their first
// appearance.
struct AddressList
{
    QVector<quint8> addresses;
    QStringList rejected;   // the trimmed parts that are neither an address nor a range
};

AddressList checkAddressList(const QString& text);

// The addresses of checkAddressList; rejected parts are skipped.
QVector<quint8> parseAddressList(const QString& text);
