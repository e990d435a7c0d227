/*
 * Describes the register map of the 5120A/5128A as fixed tables that callers read through the
 * DeviceProfile interface. The info, realtime and parameter lists are each built on the first call
 * and then handed out again, while the harmonic layout is filled in anew on each call. Polling,
 * unit selection and record storage are left to the base class, so the realtime rows have to fit
 * its single block. Nothing here talks to the meter; a wrong address shows up only as a wrong
 * value.
 */
#include "lt5120a.h"

#include "registerrow.h"

QString LT5120A::name() const
{
    return QStringLiteral("5120A/5128A");
}

int LT5120A::defaultBaud() const
{
    return 115200;
}

QString LT5120A::exampleModel() const
{
    return QStringLiteral("5121");
}

QVector<RegisterDef> LT5120A::infoRegisters() const
{
    // Text entries start three registers apart, which leaves each at most six bytes: 0x0002 to
    // 0x0004, then 0x0005 to 0x0007. Two rows carry the same name 备用, so a row in this list is
    // identified by its address and not by its name.
    static const QVector<RegisterDef> list = toRegisterDefs({
        {0x0002, "型号", "", "ascii", "如 5121"},
        {0x0005, "软件版本", "", "ascii", "V1.00"},
        {0x0008, "硬件版本", "", "ascii", "V1.00"},
        {0x000B, "扩展功能1", "", "ascii", "-G5(带谐波) 或 NO"},
        {0x000E, "扩展功能2", "", "ascii", "-C3(串口)"},
        {0x0011, "备用", "", "ascii", ""},
        {0x0014, "备用", "", "ascii", ""},
        {0x0017, "扩展功能5", "", "ascii", "-EX1(10V)/-EX2(2V)/NO"},
        {0x001A, "扩展功能6", "", "ascii", "-RO1(继电器输出) 或 NO"},
        {0x001D, "扩展功能7", "", "ascii", ""},
        {0x0020, "扩展功能8", "", "ascii", ""},
    }, false);
    return list;
}

// 0x010C and 0x0110…0x0120 lie inside the polled block but carry nothing this model shows.
QVector<RegisterDef> LT5120A::realtimeRegisters() const
{
    // A float takes two registers, so the last row covers 0x0128 and 0x0129, inside the inherited
    // block that ends at 0x0133. A row added beyond that end also needs an override of units(), or
    // no poll request would cover it.
    static const QVector<RegisterDef> list = toRegisterDefs({
        {0x0100, "电压", "V", "float", "RMS/AC/DC"},
        {0x0102, "电流", "A", "float", "RMS/AC/DC"},
        {0x0104, "有功功率", "W", "float", "RMS/AC"},
        {0x0106, "无功功率", "Var", "float", "RMS/AC/DC"},
        {0x0108, "视在功率", "VA", "float", "RMS/AC/DC"},
        {0x010A, "功率因数", "", "float", "RMS/AC/DC"},
        {0x010E, "电压频率", "Hz", "float", ""},
        {0x0122, "THD-U", "%", "float", "带谐波才有"},
        {0x0124, "THD-I", "%", "float", "带谐波才有"},
        {0x0126, "积分时间", "S", "float", "仅限 5128A"},
        {0x0128, "总有功电能", "Wh", "float", "仅限 5128A"},
    }, false);
    return list;
}

QVector<RegisterDef> LT5120A::paramRegisters() const
{
    // Each row is 32 bits wide and starts on an even address. The alarm settings come in groups of
    // six registers: switch, upper limit, lower limit. Group n starts at 0x0080 + 6 * n, so THD-U,
    // group 10, starts at 0x00BC. Groups 7 to 9, 0x00AA to 0x00BB, are left out here. Apparent
    // power (0x0092) stands before reactive power (0x0098), the reverse of the realtime order, so
    // the limits cannot be paired with values by position.
    static const QVector<RegisterDef> list = toRegisterDefs({
        {0x0040, "电压电流倍率开关", "", "ulong", "0(关)、1(开)"},
        {0x0042, "电压倍率", "", "float", "0.001~9999"},
        {0x0044, "电流倍率", "", "float", "0.001~9999"},
        {0x0046, "功率倍率", "", "float", "0.001~9999"},
        {0x0048, "外接电流传感器系数", "", "float", "0.001~9999(选项)"},
        {0x004C, "数据更新间隔时间", "", "ulong", "0(0.05s)、1(0.1s)、2(0.25s)、3(0.5s)、4(1s)、5(2s)、6(5s)"},
        {0x004E, "求平均开关", "", "ulong", "0(关)、1(开)"},
        {0x0050, "求平均算法", "", "ulong", "0(线性)/1(指数)"},
        {0x0052, "求平均次数", "", "ulong", "0(8次)/1(16次)/2(32次)/3(64次)"},
        {0x0058, "积分", "", "ulong", "0(停止)/1(启动)/2(清零), 仅限5128A"},
        {0x005A, "积分时间", "", "ulong", "0~359999999 秒, 仅限5128A"},
        {0x0062, "谐波显示", "", "ulong", "0(不显)/1(显示), 仅限5128A选项"},
        {0x006A, "电流量程控制", "", "ulong", "0(自动)/1(40A)/2(20A)/3(0.1A)/4(外接传感器)"},
        {0x006C, "测量模式", "", "ulong", "0(RMS)/1(AC)/2(DC)"},
        {0x0070, "锁定数据", "", "ulong", "0(解锁)/1(锁定)"},
        {0x0072, "设置最大值保持", "", "ulong", "0(禁用)/1(启用)"},
        {0x007E, "报警总控制", "", "ulong", "0(关)/1(开)"},
        {0x0080, "电压报警控制", "", "ulong", "0(关)/1(开)"},
        {0x0082, "电压报警上限值", "V", "float", "0.0000~99999"},
        {0x0084, "电压报警下限值", "V", "float", "0.0000~99999"},
        {0x0086, "电流报警控制", "", "ulong", "0(关)/1(开)"},
        {0x0088, "电流报警上限值", "A", "float", "0.0000~99999"},
        {0x008A, "电流报警下限值", "A", "float", "0.0000~99999"},
        {0x008C, "有功功率报警控制", "", "ulong", "0(关)/1(开)"},
        {0x008E, "有功功率报警上限值", "W", "float", "0.0000~99999"},
        {0x0090, "有功功率报警下限值", "W", "float", "0.0000~99999"},
        {0x0092, "视在功率报警控制", "", "ulong", "0(关)/1(开)"},
        {0x0094, "视在功率报警上限值", "VA", "float", "0.0000~99999"},
        {0x0096, "视在功率报警下限值", "VA", "float", "0.0000~99999"},
        {0x0098, "无功功率报警控制", "", "ulong", "0(关)/1(开)"},
        {0x009A, "无功功率报警上限值", "Var", "float", "0.0000~99999"},
        {0x009C, "无功功率报警下限值", "Var", "float", "0.0000~99999"},
        {0x009E, "功率因数报警控制", "", "ulong", "0(关)/1(开)"},
        {0x00A0, "功率因数报警上限值", "", "float", "0.0000~99999"},
        {0x00A2, "功率因数报警下限值", "", "float", "0.0000~99999"},
        {0x00A4, "电压频率报警控制", "", "ulong", "0(关)/1(开)"},
        {0x00A6, "电压频率报警上限值", "Hz", "float", "0.0000~99999"},
        {0x00A8, "电压频率报警下限值", "Hz", "float", "0.0000~99999"},
        {0x00BC, "THD-U报警控制", "", "ulong", "0(关)/1(开)"},
        {0x00BE, "THD-U报警上限值", "%", "float", "0.0000~99999"},
        {0x00C0, "THD-U报警下限值", "%", "float", "0.0000~99999"},
        {0x00C2, "THD-I报警控制", "", "ulong", "0(关)/1(开)"},
        {0x00C4, "THD-I报警上限值", "%", "float", "0.0000~99999"},
        {0x00C6, "THD-I报警下限值", "%", "float", "0.0000~99999"},
        {0x00C8, "报警延迟次数", "", "ulong", "0~99"},
        {0x00CA, "是否允许零点报警", "", "ulong", "0(关)/1(开)"},
        {0x00CC, "报警继电器动作逻辑方式", "", "ulong", "0(高低模式)/1(合格不合格模式)"},
        {0x00CE, "是否允许报警显示闪烁", "", "ulong", "0(关)/1(开)"},
        {0x00D0, "报警时声音长度", "", "ulong", "1~9999"},
    }, true);
    return list;
}

QVector<HarmonicLayout> LT5120A::harmonicRegisters() const
{
    HarmonicLayout h;
    h.summaryStart = 0x0160;
    h.summaryCount = 18;
    // Offsets count registers from summaryStart, so THDi at 10 is read from 0x016A. Offsets 8 and
    // 16 belong to the 18 registers read but have no item.
    h.summaryItems = {
        {QStringLiteral("标准"), 0, QStringLiteral("ulong")},
        {QStringLiteral("THDu"), 2, QStringLiteral("float")},
        {QStringLiteral("基波电压"), 4, QStringLiteral("float")},
        {QStringLiteral("电压有效值"), 6, QStringLiteral("float")},
        {QStringLiteral("THDi"), 10, QStringLiteral("float")},
        {QStringLiteral("基波电流"), 12, QStringLiteral("float")},
        {QStringLiteral("电流有效值"), 14, QStringLiteral("float")},
    };
    h.harmonicUStart = 0x0172;
    // 100 registers hold 50 two-register values. The voltage table ends at 0x01D5, directly before
    // the current table.
    h.harmonicUCount = 100;
    h.harmonicIStart = 0x01D6;
    h.harmonicICount = 100;
    h.waveCtrlStart = 0x0260;
    h.waveCtrlCount = 6;
    h.waveScaleUReg = 0x0260;
    h.waveScaleIReg = 0x0262;
    h.waveOffsetUReg = 0x0264;
    h.waveOffsetIReg = 0x0265;
    // The two offsets sit in neighbouring single registers, 0x0264 and 0x0265, too narrow for a
    // float; the scales before them are two registers apart.
    h.offsetsAreFloat = false;
    h.waveUStart = 0x0266;
    h.waveIStart = 0x064E;
    // One register per point: 0x0266 + 1000 = 0x064E, where the current samples start. Change this
    // count and waveIStart together.
    h.wavePoints = 1000;
    return {h};
}
