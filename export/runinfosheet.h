#pragma once

#include "runinfo.h"
#include "xlsxtable.h"

#include <QVector>

// The sheet "测试信息" of a workbook: a header row ("项目", "内容"), then one row per
// field, label and text, all four fields in their order, also the empty ones.
XlsxTable runInfoSheet(const RunInfo& info);
// Appends that sheet after the data sheets when the info is not empty: a reader that
// takes the first sheet finds the data as before, and an empty info changes nothing.
void appendRunInfoSheet(QVector<XlsxTable>& tables, const RunInfo& info);
