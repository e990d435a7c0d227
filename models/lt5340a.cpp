/*
 * Describes the register map of the 5340A as fixed tables behind the DeviceProfile interface. The
 * register lists are its own, built on first use and kept, while the harmonic layout is taken from
 * LT5120A and adjusted, so an edit to that class's harmonic addresses changes this model too. The
 * realtime rows rely on the block inherited from the base class and fill it completely. Many
 * addresses agree with the 5120A's, but widths and setting codes differ in places, so rows should
 * not be copied across unchecked.
 */
#include "lt5340a.h"

#include "lt5120a.h"
#include "registerrow.h"

QString LT5340A::name() const
{
    return QStringLiteral("5340A");
}

int LT5340A::defaultBaud() const
{
    return 115200;
}

QString LT5340A::exampleModel() const
{
    return QStringLiteral("5341");
}

QVector<RegisterDef> LT5340A::infoRegisters() const
{
    // The same addresses as in the 5120A's list, three registers to a text, but 0x0011 and 0x0014
    // carry named options here instead of spares.
    static const QVector<RegisterDef> list = toRegisterDefs({
        {0x0002, "型号", "", "ascii", "如 5341"},
        {0x0005, "软件版本", "", "ascii", "V1.00"},
        {0x0008, "硬件版本", "", "ascii", "V1.00"},
        {0x000B, "扩展功能1", "", "ascii", "-G5(带谐波) 或 NO"},
        {0x000E, "扩展功能2", "", "ascii", "-C3(串口)"},
        {0x0011, "扩展功能3", "", "ascii", "-USB"},
        {0x0014, "扩展功能4", "", "ascii", "-C7(ETHERNET) 或 NO"},
        {0x0017, "扩展功能5", "", "ascii", "-EX1(10V)/-EX2(2V)/NO"},
        {0x001A, "扩展功能6", "", "ascii", "-RO1(继电器输出) 或 NO"},
        {0x001D, "扩展功能7", "", "ascii", ""},
        {0x0020, "扩展功能8", "", "ascii", ""},
    }, false);
    return list;
}

QVector<RegisterDef> LT5340A::realtimeRegisters() const
{
    // The rows run without a gap: 26 floats of two registers each make the 52 registers of the
    // inherited block, and the last one, 0x0132, ends exactly at 0x0133. There is no room for
    // another value unless units() is overridden as well. The names serve as keys of the realtime
    // values, so a changed name has to be changed wherever it is looked up.
    static const QVector<RegisterDef> list = toRegisterDefs({
        {0x0100, "电压", "V", "float", ""},
        {0x0102, "电流", "A", "float", ""},
        {0x0104, "有功功率", "W", "float", ""},
        {0x0106, "无功功率", "Var", "float", ""},
        {0x0108, "视在功率", "VA", "float", ""},
        {0x010A, "功率因数", "", "float", ""},
        {0x010C, "电流相位角", "°", "float", "0~±180"},
        {0x010E, "电压频率", "Hz", "float", ""},
        {0x0110, "电流频率", "Hz", "float", ""},
        {0x0112, "电压峰值+", "V", "float", ""},
        {0x0114, "电压峰值-", "V", "float", ""},
        {0x0116, "电流峰值+", "A", "float", ""},
        {0x0118, "电流峰值-", "A", "float", ""},
        {0x011A, "功率峰值+", "W", "float", ""},
        {0x011C, "功率峰值-", "W", "float", ""},
        {0x011E, "电压波峰系数", "", "float", ""},
        {0x0120, "电流波峰系数", "", "float", ""},
        {0x0122, "THD-U", "%", "float", "带谐波才有"},
        {0x0124, "THD-I", "%", "float", "带谐波才有"},
        {0x0126, "积分时间", "S", "float", ""},
        {0x0128, "总有功电能", "Wh", "float", ""},
        {0x012A, "正有功电能", "Wh", "float", ""},
        {0x012C, "负有功电能", "Wh", "float", ""},
        {0x012E, "总安时", "Ah", "float", ""},
        {0x0130, "正安时", "Ah", "float", ""},
        {0x0132, "负安时", "Ah", "float", ""},
    }, false);
    return list;
}

// The "int" settings take one register each: 0x0068…0x006B and 0x0074…0x0075 are
// consecutive settings, not the halves of 32-bit values.
QVector<RegisterDef> LT5340A::paramRegisters() const
{
    // The width of a setting depends on the model. At 0x006A the 5120A has one 32-bit value that
    // also covers 0x006B; here 0x006A is the current range and 0x006B a separate mask, so a 32-bit
    // write to the first would overwrite the second. Codes differ too: an update interval of 5 s
    // is code 5 here but 6 on the 5120A, and automatic voltage range is 6, not 0. The alarm groups
    // keep the 5120A's six-register spacing and also fill 0x00AA to 0x00BB with current frequency
    // and the two peaks.
    static const QVector<RegisterDef> list = toRegisterDefs({
        {0x0040, "电压电流倍率开关", "", "ulong", "0(关)、1(开)"},
        {0x0042, "电压倍率", "", "float", "0.001~9999"},
        {0x0044, "电流倍率", "", "float", "0.001~9999"},
        {0x0046, "功率倍率", "", "float", "0.001~9999"},
        {0x0048, "外接电流传感器系数", "", "float", "0.001~9999(选项)"},
        {0x004C, "数据更新间隔时间", "", "ulong", "0(0.1s)~5(5s)"},
        {0x004E, "求平均开关", "", "ulong", "0(关)、1(开)"},
        {0x0050, "求平均算法", "", "ulong", "0(线性)/1(指数)"},
        {0x0052, "求平均次数", "", "ulong", "0(8)~3(64)"},
        {0x0054, "数学运算项", "", "ulong", "0~8 见规约"},
        {0x0056, "波峰系数", "", "ulong", "0(3)、1(6)"},
        {0x0058, "积分", "", "ulong", "0(停止)/1(启动)/2(清零)"},
        {0x005A, "积分时间", "", "ulong", "0~359999999 秒"},
        {0x005C, "数据记录", "", "ulong", "0(停止)/1(启动)/2(清零)"},
        {0x005E, "数据记录间隔时间", "", "ulong", "0~359999 秒"},
        {0x0060, "数据记录模式", "", "ulong", "0(记满停止)/1(循环)"},
        {0x0062, "谐波显示", "", "ulong", "0(不显)/1(显示)(选项)"},
        {0x0064, "谐波PLL源", "", "ulong", "0(电压)/1(电流)"},
        {0x0066, "谐波标准", "", "ulong", "0(IEC)/1(CSA)"},
        {0x0068, "电压量程控制", "", "int", "0(600V)~5(15V)、6(自动)"},
        {0x0069, "电压自动档位屏蔽", "", "int", "16位位图,1=屏蔽"},
        {0x006A, "电流量程控制", "", "int", "0(20A)~16(EAAUTO)"},
        {0x006B, "电流自动档位屏蔽", "", "int", "16位位图,1=屏蔽"},
        {0x006C, "测量模式", "", "ulong", "0(RMS)/1(AC)/2(DC)/3(V-MEAN)"},
        {0x006E, "按键保护", "", "ulong", "0(不保护)/1(保护)"},
        {0x0070, "锁定数据", "", "ulong", "0(解锁)/1(锁定)"},
        {0x0072, "设置最大值保持", "", "ulong", "0(禁用)/1(启用)"},
        {0x0074, "线路滤波", "", "int", "1(开)/0(关)"},
        {0x0075, "频率滤波", "", "int", "1(开)/0(关)"},
        {0x007E, "报警总控制", "", "ulong", "0(关)/1(开)"},
        {0x0080, "电压报警控制", "", "ulong", "0(关)/1(开)"},
        {0x0082, "电压报警上限", "V", "float", "0~99999"},
        {0x0084, "电压报警下限", "V", "float", "0~99999"},
        {0x0086, "电流报警控制", "", "ulong", "0(关)/1(开)"},
        {0x0088, "电流报警上限", "A", "float", "0~99999"},
        {0x008A, "电流报警下限", "A", "float", "0~99999"},
        {0x008C, "有功功率报警控制", "", "ulong", "0(关)/1(开)"},
        {0x008E, "有功功率报警上限", "W", "float", "0~99999"},
        {0x0090, "有功功率报警下限", "W", "float", "0~99999"},
        {0x0092, "视在功率报警控制", "", "ulong", "0(关)/1(开)"},
        {0x0094, "视在功率报警上限", "VA", "float", "0~99999"},
        {0x0096, "视在功率报警下限", "VA", "float", "0~99999"},
        {0x0098, "无功功率报警控制", "", "ulong", "0(关)/1(开)"},
        {0x009A, "无功功率报警上限", "Var", "float", "0~99999"},
        {0x009C, "无功功率报警下限", "Var", "float", "0~99999"},
        {0x009E, "功率因数报警控制", "", "ulong", "0(关)/1(开)"},
        {0x00A0, "功率因数报警上限", "", "float", "0~99999"},
        {0x00A2, "功率因数报警下限", "", "float", "0~99999"},
        {0x00A4, "电压频率报警控制", "", "ulong", "0(关)/1(开)"},
        {0x00A6, "电压频率报警上限", "Hz", "float", "0~99999"},
        {0x00A8, "电压频率报警下限", "Hz", "float", "0~99999"},
        {0x00AA, "电流频率报警控制", "", "ulong", "0(关)/1(开)"},
        {0x00AC, "电流频率报警上限", "Hz", "float", "0~99999"},
        {0x00AE, "电流频率报警下限", "Hz", "float", "0~99999"},
        {0x00B0, "电压峰值报警控制", "", "ulong", "0(关)/1(开)"},
        {0x00B2, "电压峰值报警上限", "V", "float", "0~99999"},
        {0x00B4, "电压峰值报警下限", "V", "float", "0~99999"},
        {0x00B6, "电流峰值报警控制", "", "ulong", "0(关)/1(开)"},
        {0x00B8, "电流峰值报警上限", "A", "float", "0~99999"},
        {0x00BA, "电流峰值报警下限", "A", "float", "0~99999"},
        {0x00BC, "THD-U报警控制", "", "ulong", "0(关)/1(开)"},
        {0x00BE, "THD-U报警上限", "%", "float", "0~99999"},
        {0x00C0, "THD-U报警下限", "%", "float", "0~99999"},
        {0x00C2, "THD-I报警控制", "", "ulong", "0(关)/1(开)"},
        {0x00C4, "THD-I报警上限", "%", "float", "0~99999"},
        {0x00C6, "THD-I报警下限", "%", "float", "0~99999"},
        {0x00C8, "报警延迟次数", "", "ulong", "0~99"},
        {0x00CA, "是否允许零点报警", "", "ulong", "0(关)/1(开)"},
        {0x00CC, "报警继电器动作逻辑", "", "ulong", "0(高低)/1(合格不合格)"},
        {0x00CE, "是否允许报警显示闪烁", "", "ulong", "0(关)/1(开)"},
        {0x00D0, "报警时声音长度", "", "ulong", "1~9999"},
    }, true);
    return list;
}

QVector<HarmonicLayout> LT5340A::harmonicRegisters() const
{
    // The harmonic area is the 5120A's; only the waveform is longer.
    QVector<HarmonicLayout> layouts = LT5120A().harmonicRegisters();
    // Index 0 relies on LT5120A returning exactly one layout. The vector came back by value, so
    // these changes stay in this copy. The voltage samples still start at 0x0266, and 0x0266 +
    // 2048 = 0x0A66, the first register after them.
    layouts[0].waveIStart = 0x0A66;
    // Has to agree with the start above: at one register per point the current samples end at
    // 0x1265. Scales, offsets and their integer format stay as inherited.
    layouts[0].wavePoints = 2048;
    return layouts;
}
