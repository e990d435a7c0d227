#pragma once

#include "logentry.h"

#include <QAbstractTableModel>
#include <deque>

// At most this many lines stay in the frames pane; older ones drop out (the log file
// keeps everything).
constexpr int kMaxFrameLines = 5000;

// One line of the frames pane: the time it arrived and the log text taken apart.
struct FrameLine
{
    int msecsOfDay = 0;
    QString text;   // as the link logged it
    LogEntry entry;
};

// The lines of the frames pane, oldest first, bounded. While paused, new lines are held
// back (within the same bound) and shown on resume.
class FrameLogModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TimeColumn, DirectionColumn, FrameColumn, ReasonColumn, ColumnCount };
    static constexpr int ErrorRole = Qt::UserRole + 1;

    explicit FrameLogModel(QObject* parent = nullptr);

    void append(int msecsOfDay, const QString& text);
    void clear();
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    int heldCount() const { return int(m_held.size()); }

    const FrameLine& line(int row) const { return m_lines.at(size_t(row)); }
    // "HH:mm:ss.zzz <text>", the line as the log file has it.
    static QString logFileLine(const FrameLine& line);
    static QString timeText(int msecsOfDay);
    static QString directionText(const QString& tag);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void insertLines(std::deque<FrameLine>& lines);

    std::deque<FrameLine> m_lines;
    std::deque<FrameLine> m_held;
    bool m_paused = false;
};
