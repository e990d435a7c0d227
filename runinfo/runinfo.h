#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// What the operator says a run measured: four optional free texts. An empty one leaves
// every file exactly as it was without it.
struct RunInfo
{
    // Longest text a field takes: the note is a line, not a report.
    static constexpr int MaxFieldLength = 100;
    static constexpr int MaxNoteLength = 200;

    QString device;         // 被测设备
    QString serial;         // 序列号
    QString operatorName;   // 操作员
    QString note;           // 备注

    bool isEmpty() const;
    // Surrounding white space gone, each field cut to its longest length.
    RunInfo cleaned() const;
    bool operator==(const RunInfo& other) const;
    bool operator!=(const RunInfo& other) const { return !(*this == other); }

    // The labels in the order the fields are shown and written, untranslated; values()
    // gives the fields in the same order.
    static QStringList labels();
    QStringList values() const;
    static RunInfo fromValues(const QStringList& values);
    // "被测设备: X; 序列号: Y" of the fields that are set, labels translated.
    QString summary() const;

    // The device and serial number as one part of a file name: every character that a
    // file system refuses or that separates paths becomes "_", white space one space,
    // each part cut to a length that keeps the whole name well within a file system's
    // limit. Empty when neither is set.
    QString fileNameTag() const;
    // A file name from a pattern whose %1 is the time stamp yyyyMMdd_HHmmss: with a tag,
    // %1 becomes "<tag>_<stamp>".
    static QString exportFileName(const QString& pattern, const QDateTime& when, const QString& tag);

    // The settings store's group "runInfo": remembered between starts.
    static RunInfo fromSettings();
    void save() const;
};
