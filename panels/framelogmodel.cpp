/*
 * Keeps the communication log as table rows, newest last. append parses a line once and then
 * either queues it in m_held while paused or hands it to insertLines, the one place where m_lines
 * grows; resuming sends the whole queue down the same path. data serves columns and roles from the
 * stored parts, so painting parses nothing.
 */
#include "framelogmodel.h"

#include "catalog.h"

#include <QBrush>
#include <QColor>
#include <QTime>

namespace {
const QColor ErrorColor(0xF5, 0x6C, 0x6C);
} // namespace

FrameLogModel::FrameLogModel(QObject* parent) : QAbstractTableModel(parent) {}

void FrameLogModel::append(int msecsOfDay, const QString& text)
{
    FrameLine line;
    line.msecsOfDay = msecsOfDay;
    line.text = text;
    line.entry = parseLogEntry(text);
    // Held lines raise no model signals, so the view stands still; past kMaxFrameLines the oldest
    // held line goes.
    if (m_paused) {
        m_held.push_back(std::move(line));
        if (int(m_held.size()) > kMaxFrameLines)
            m_held.pop_front();
        return;
    }
    std::deque<FrameLine> one;
    one.push_back(std::move(line));
    insertLines(one);
}

void FrameLogModel::insertLines(std::deque<FrameLine>& lines)
{
    if (lines.empty())
        return;
    const int incoming = int(lines.size());
    const int keep = qMin(incoming, kMaxFrameLines);
    // Rows to drop from the front so that the bound holds: 4990 shown plus 30 coming gives 20,
    // while 100 plus 1 gives a negative number and so no removal. Removing before inserting keeps
    // the model within the bound throughout.
    const int drop = qMin(int(m_lines.size()), int(m_lines.size()) + keep - kMaxFrameLines);
    if (drop > 0) {
        beginRemoveRows(QModelIndex(), 0, drop - 1);
        m_lines.erase(m_lines.begin(), m_lines.begin() + drop);
        endRemoveRows();
    }
    const int first = int(m_lines.size());
    beginInsertRows(QModelIndex(), first, first + keep - 1);
    for (auto it = lines.end() - keep; it != lines.end(); ++it)
        m_lines.push_back(std::move(*it));
    endInsertRows();
    // Empties the caller's queue, whose lines have been moved from; on resume that is m_held.
    lines.clear();
}

void FrameLogModel::clear()
{
    beginResetModel();
    m_lines.clear();
    // Held lines go too, or they would turn up on resume; the paused state stays.
    m_held.clear();
    endResetModel();
}

void FrameLogModel::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (!paused)
        insertLines(m_held);
}

QString FrameLogModel::timeText(int msecsOfDay)
{
    return QTime::fromMSecsSinceStartOfDay(msecsOfDay).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString FrameLogModel::logFileLine(const FrameLine& line)
{
    return timeText(line.msecsOfDay) + QLatin1Char(' ') + line.text;
}

QString FrameLogModel::directionText(const QString& tag)
{
    if (tag == QStringLiteral("发"))
        return translate("发送");
    if (tag == QStringLiteral("收"))
        return translate("接收");
    if (tag.isEmpty())
        return QString();
    return translate(tag);
}

int FrameLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

int FrameLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FrameLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_lines.size()))
        return {};
    const FrameLine& l = m_lines.at(size_t(index.row()));
    // The answer is the same for every column, so a filter may look at any one of them.
    if (role == ErrorRole)
        return l.entry.error;
    if (role == Qt::ForegroundRole)
        return l.entry.error ? QVariant(QBrush(ErrorColor)) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // The tooltip repeats the cell text, so a frame cut off by its column can be read.
    switch (index.column()) {
    case TimeColumn:
        return timeText(l.msecsOfDay);
    case DirectionColumn:
        return directionText(l.entry.tag);
    case FrameColumn:
        return l.entry.frame;
    case ReasonColumn:
        return l.entry.reason;
    default:
        return {};
    }
}

QVariant FrameLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn:
        return translate("时间");
    case DirectionColumn:
        return translate("方向");
    case FrameColumn:
        return translate("报文");
    case ReasonColumn:
        return translate("原因");
    default:
        return {};
    }
}
