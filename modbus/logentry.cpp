/*
 * Splits a log line into its bracketed tag and the rest, then lets the tag decide whether that
 * rest is a frame, a frame with a reason, or only a reason.
 */
#include "logentry.h"

namespace {
const QString SentTag = QStringLiteral("发");
const QString ReceivedTag = QStringLiteral("收");
const QString RejectedTag = QStringLiteral("拒收");
} // namespace

LogEntry parseLogEntry(const QString& text)
{
    LogEntry entry;
    QString rest = text;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        // Without a closing bracket the tag stays empty and the whole line ends up as the reason.
        if (close > 0) {
            entry.tag = text.mid(1, close - 1);
            rest = text.mid(close + 1).trimmed();
        }
    }
    if (entry.tag == SentTag || entry.tag == ReceivedTag) {
        entry.frame = rest;
        return entry;
    }
    entry.error = true;
    if (entry.tag == RejectedTag) {
        // The reason is the last parenthesis; the frame itself holds none.
        const int open = rest.lastIndexOf(QStringLiteral(" ("));
        if (open >= 0 && rest.endsWith(QLatin1Char(')'))) {
            entry.frame = rest.left(open);
            // The 3 covers " (" and ")": in "01 83 (abc)" open is 5 and the size 11, leaving 3
            // characters from index 7.
            entry.reason = rest.mid(open + 2, rest.size() - open - 3);
        } else {
            entry.frame = rest;
        }
        return entry;
    }
    entry.reason = rest;
    return entry;
}
