/*
 * Turns the reason of a failed read and the link's counters into one hint, then supplies the
 * operator's text for it and says whether a scan is worth offering. The three functions keep no
 * state and share only the Kind value.
 */
#include "connecthint.h"

#include "catalog.h"
#include "linkrules.h"

namespace ConnectHint {

Kind choose(const QString& reason, bool tcp, qint64 replies, qint64 crcFailures)
{
    // Only a link that never got a good frame suggests wrong settings; an exception or a
    // reply of the wrong shape comes from a meter that is there.
    const bool onlyGarbled = crcFailures > 0 && replies == 0;
    // A bad CRC as the final reason is enough, whatever the counters say. A timeout needs the
    // counters: with 0 replies and 3 CRC failures it is Garbled, with 0 and 0 NoAnswer, with 5
    // replies None.
    if (reason == LinkText::badCrc() || (reason == LinkText::timeout() && onlyGarbled))
        return tcp ? Kind::TcpGarbled : Kind::Garbled;
    if (reason == LinkText::timeout() && replies == 0)
        return tcp ? Kind::TcpNoAnswer : Kind::NoAnswer;
    return Kind::None;
}

QString text(Kind kind)
{
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::NoAnswer:
        return translate("仪表没有应答。请检查:\n"
                         "• 从机地址与仪表通讯菜单中的通讯地址一致;\n"
                         "• 波特率与仪表通讯菜单中的设置一致 (8 数据位, 无校验, 1 停止位);\n"
                         "• 接线: RS-485 的 A/B 是否接反, 转换器是否供电;\n"
                         "• 仪表的通讯菜单: 协议为 Modbus RTU。\n"
                         "不知道地址或波特率时, 可用「扫描…」在总线上查找仪表。");
    case Kind::Garbled:
        return translate("收到的应答全部校验失败 (CRC): 波特率很可能与仪表不一致, 或线路受干扰 "
                         "(接地、终端电阻、线缆过长)。请核对仪表通讯菜单中的波特率, 或用「扫描…」查找。");
    case Kind::TcpNoAnswer:
        return translate("网口已连接, 但仪表没有应答。本程序使用 Modbus RTU over TCP "
                         "(RTU 帧连同 CRC 直接在 TCP 上传输, 没有 MBAP 报头), 不是 Modbus TCP: "
                         "网关若设为 Modbus TCP 模式, 会丢弃这样的帧, 请改为透明传输 (RTU over TCP)。\n"
                         "也请检查从机地址, 或用「扫描…」查找这个端口后面的仪表。");
    case Kind::TcpGarbled:
        return translate("网口收到的数据不是 Modbus RTU 帧 (CRC 校验失败): 对端很可能在讲 Modbus TCP "
                         "(带 MBAP 报头)。本程序使用 Modbus RTU over TCP, 请把网关设为透明传输 (RTU over TCP)。");
    case Kind::TcpRefused:
        return translate("无法建立网口连接: 请检查 IP 地址、TCP 端口 (默认 2000) 和网络。"
                         "仪表或网关须以 Modbus RTU over TCP (透明传输) 方式在该端口上监听。");
    }
    // Reached only by a value outside the enum; without a default case, compilers can warn when a
    // new kind has no text.
    return {};
}

bool offersScan(Kind kind)
{
    // These are the kinds whose text mentions the scan, so change both together. Another address
    // does not help when the peer uses other framing or refuses the connection.
    return kind == Kind::NoAnswer || kind == Kind::Garbled || kind == Kind::TcpNoAnswer;
}

} // namespace ConnectHint
