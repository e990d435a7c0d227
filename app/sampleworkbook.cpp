#include "sampleworkbook.h"

namespace {
constexpr int kTimeColumnWidth = 20;
constexpr int kValueColumnWidth = 12;
} // namespace

bool writeSampleWorkbook(const QString& path, const QStringList& headers, int rowCount, const XlsxRowReader& rowAt)
{
    QList<int> widths;
    for (int i = 0; i < headers.size(); ++i)
        widths << (i == 0 ? kTimeColumnWidth : kValueColumnWidth);
    return writeXlsx(path, QStringLiteral("电能数据"), headers, widths, rowCount, rowAt);
}
