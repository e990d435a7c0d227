#pragma once

#include "deviceprofile.h"

#include <QHash>
#include <QVector>

// The setting registers of one meter: every register of the profile's settings holds a
// plausible start value and keeps what is written to it.
class SettingStore
{
public:
    SettingStore() = default;
    SettingStore(const QVector<RegisterDef>& settings, quint32 logIntervalSeconds);

    bool contains(quint16 address) const;
    quint16 word(quint16 address) const;
    void setWord(quint16 address, quint16 value);

    // The setting of that name, as its type reads it (0 when absent).
    quint32 valueOf(const QString& name) const;
    void setValueOf(const QString& name, quint32 value);
    // Address of the first setting with that name, -1 when absent.
    int addressOf(const QString& name) const;

    // Start value of one setting, chosen from its name, unit and range remark.
    static double defaultValue(const RegisterDef& def, quint32 logIntervalSeconds);

private:
    QVector<RegisterDef> m_settings;
    QHash<quint16, quint16> m_words;
};
