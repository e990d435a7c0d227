#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// A meter's settings as a text file a person can read and diff (JSON, UTF-8):
//   {
//       "format": "lantuo-meter-settings",
//       "model": "5340A",
//       "settings": [
//           { "address": "0x0042", "name": "电压倍率", "type": "float", "value": "1" },
//           { "address": "0x0069", "name": "电压自动档位屏蔽", "type": "int", "value": null }
//       ],
//       "version": 1
//   }
// "value" is the text of the table (null: the row held no value); "name" is for the
// reader, the address and type are what a load goes by.
class SettingsFile
{
public:
    static constexpr int Version = 1;
    static const char* formatName();

    struct Entry
    {
        quint16 address = 0;
        QString name;
        QString type;
        bool hasValue = false;
        QString value;
    };

    QString model;
    QVector<Entry> settings;

    QByteArray toJson() const;
    // False with a translated reason naming what is wrong; *out is untouched then.
    static bool fromJson(const QByteArray& json, SettingsFile* out, QString* error);

    // Through a temporary file: a failed save leaves an earlier file as it was.
    bool save(const QString& path, QString* error) const;
    static bool load(const QString& path, SettingsFile* out, QString* error);
};
