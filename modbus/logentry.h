#pragma once

#include <QString>

// One line of the communication log taken apart for display: "[发] 01 03 ...",
// "[拒收] 01 03 ... (从站地址不符)", "[错误] 响应超时", "[网口] 连接已断开".
struct LogEntry
{
    QString tag;      // the bracketed word: 发, 收, 拒收, 错误, 串口错误, 网口错误, 网口
    QString frame;    // hexadecimal bytes, empty for lines without a frame
    QString reason;   // why a frame was refused, or the text of an error line
    bool error = false;   // anything but a frame sent or a reply taken
};

LogEntry parseLogEntry(const QString& text);
