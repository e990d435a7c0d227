#pragma once

#include "deviceprofile.h"
#include "xlsxtable.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// What one harmonic read gave, as every harmonic export writes it.
struct HarmonicResult
{
    QString unitLabel;                 // "第1单元", or empty for a single-unit model
    QVector<HarmonicItem> summaryItems;
    QHash<QString, QString> summary;   // value text per summary item name
    QStringList orderHeaders;
    QVector<QStringList> orderRows;
    QVector<float> voltageWave;
    QVector<float> currentWave;
    // Empty for a read in which every request was answered; else what failed, in words
    // (a partial read is marked as such in the workbook).
    QString readStatus;
};

// The sheets of a harmonic workbook: the summary (with the unit), the order table and the
// two waveforms, each named for what it holds. The tables refer to `result`, which must
// outlive the write.
QVector<XlsxTable> harmonicWorkbookTables(const HarmonicResult& result);
