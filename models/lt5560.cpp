/*
 * Describes the register map of the 5560, which has three measuring units and a Σ unit, and the
 * layout of its stored records. Realtime values, harmonics and record fields are all split by
 * unit, and the unit prefix in a value's name is what ties the lists to the unit selector.
 * Harmonic layouts come from one helper fed with the start addresses of each unit, and the record
 * layout is generated from offset tables plus a fixed stride per unit. Each list or layout is
 * built on its first request and kept for later calls.
 */
#include "lt5560.h"

#include "registerrow.h"

namespace {

// With 75 records to a page this gives room for 900 records.
constexpr int RecordPageCount = 12;
constexpr int RecordsPerPage = 75;
// A page spans 75 * 866 = 64950 registers, which stays below the 65536 that a 16-bit register
// address can tell apart; a 76th record would pass that limit.
constexpr int RegistersPerRecord = 866;
constexpr int RecordChecksumOffset = 856;
constexpr int RecordUnitCount = 3;
// 68 registers of values plus 200 of harmonic ratios. Three units take 3 * 268 = 804 registers,
// which is where the Σ values begin, so a change here moves all that follows.
constexpr int RecordUnitStride = 268;
constexpr int RecordHarmonicOffset = 68;   // inside a unit
constexpr int RecordHarmonicLength = 200;  // 50 voltage and 50 current ratios
constexpr int HarmonicOrders = 50;
// Two registers, 854 and 855, between the last Σ value and the checksum at 856.
constexpr int RecordSpecialInfoOffset = 854;

// The four float parameters use the first 8 of these registers. The samples do not follow directly
// but start 16 registers after the block's start.
constexpr int WaveCtrlCount = 10;
constexpr int WaveSamplesAfterCtrl = 16;
constexpr int WavePoints = 2048;

// One table row for a stored value. The pointers refer to string literals, which lets the tables
// be constexpr; the text is decoded as UTF-8 when the layout is built.
struct RecordValue
{
    // Counted in registers, from the unit's base in RecordUnitValues but from the start of the
    // record in RecordSigmaValues.
    int offset;
    const char* name;
    const char* unit;
};

// Values of one measuring unit inside a stored record, offsets from the unit's base.
constexpr RecordValue RecordUnitValues[] = {
    {0, "电压", "V"},
    {2, "电流", "A"},
    {4, "有功功率", "W"},
    {6, "无功功率", "Var"},
    {8, "视在功率", "VA"},
    {10, "功率因数", ""},
    {12, "电流相对电压的角度", "°"},
    {14, "电压频率", "Hz"},
    {16, "电流频率", "Hz"},
    {18, "电压峰值+", "V"},
    {20, "电压峰值-", "V"},
    {22, "电流峰值+", "A"},
    {24, "电流峰值-", "A"},
    {26, "功率峰值+", "W"},
    {28, "功率峰值-", "W"},
    {30, "电压波峰系数", ""},
    {32, "电流波峰系数", ""},
    {34, "积分时间", "s"},
    {36, "总有功电能", "Wh"},
    {38, "正有功电能", "Wh"},
    {40, "负有功电能", "Wh"},
    {42, "总安时", "Ah"},
    {44, "正安时", "Ah"},
    {46, "负安时", "Ah"},
    {48, "THD-U", "%"},
    {50, "THD-I", "%"},
    {52, "电压总谐波畸变率", "%"},
    {54, "基波电压有效值", "V"},
    {56, "电压有效值", "V"},
    {58, "保留_0x3A", ""},
    {60, "电流总谐波畸变率", "%"},
    {62, "基波电流有效值", "A"},
    {64, "电流有效值", "A"},
};

// Values of the Σ unit, offsets inside the record.
constexpr RecordValue RecordSigmaValues[] = {
    {804, "电压", "V"},
    {806, "电流", "A"},
    {808, "有功功率", "W"},
    {810, "无功功率", "Var"},
    {812, "视在功率", "VA"},
    {814, "功率因数", ""},
    {816, "电流相对电压的角度", "°"},
    {840, "积分时间", "s"},
    {842, "总有功电能", "Wh"},
    {844, "正有功电能", "Wh"},
    {846, "负有功电能", "Wh"},
    {848, "总安时", "Ah"},
    {850, "正安时", "Ah"},
    {852, "负安时", "Ah"},
};

// Fills the field by member name, so the result does not depend on the order in which RecordField
// declares these members. The offset is expected from the start of the record, with the unit's
// base already added.
RecordField recordField(const QString& name, int offset, const QString& type, const QString& unit,
                        bool harmonic)
{
    RecordField f;
    f.name = name;
    f.offset = offset;
    f.type = type;
    f.unit = unit;
    f.harmonic = harmonic;
    return f;
}

// Takes a zero-based unit, so 0 gives 第1单元. The text has to match the prefixes in unitMetrics()
// and in the realtime names.
QString unitPrefix(int unit)
{
    return QStringLiteral("第%1单元").arg(unit + 1);
}

// Every unit lays out its waveform block the same way: four float parameters, then the
// voltage samples 16 registers on and the current samples directly after them.
HarmonicLayout unitHarmonics(quint16 summaryStart, quint16 harmonicUStart, quint16 harmonicIStart,
                             quint16 waveCtrlStart)
{
    HarmonicLayout h;
    h.summaryStart = summaryStart;
    h.summaryCount = 16;
    // The order differs from the 5120A's: here the RMS value stands before the fundamental, at 8
    // and 10 for voltage. Offsets 4 and 6 are read but not listed, and the last item ends exactly
    // at the 16th register.
    h.summaryItems = {
        {QStringLiteral("THDu"), 0, QStringLiteral("float")},
        {QStringLiteral("THDi"), 2, QStringLiteral("float")},
        {QStringLiteral("电压有效值"), 8, QStringLiteral("float")},
        {QStringLiteral("基波电压"), 10, QStringLiteral("float")},
        {QStringLiteral("电流有效值"), 12, QStringLiteral("float")},
        {QStringLiteral("基波电流"), 14, QStringLiteral("float")},
    };
    h.harmonicUStart = harmonicUStart;
    // Room for 50 two-register ratios, one for each harmonic order.
    h.harmonicUCount = 100;
    h.harmonicIStart = harmonicIStart;
    h.harmonicICount = 100;
    h.waveCtrlStart = waveCtrlStart;
    h.waveCtrlCount = WaveCtrlCount;
    h.waveScaleUReg = waveCtrlStart;
    // Adding to a quint16 gives an int, so the sum is cast back. The highest start passed in is
    // 0x8820, whose samples end at 0x982F, so none of these sums wraps around.
    h.waveScaleIReg = quint16(waveCtrlStart + 2);
    h.waveOffsetUReg = quint16(waveCtrlStart + 4);
    h.waveOffsetIReg = quint16(waveCtrlStart + 6);
    // Unlike on the 5120A, the offsets are two registers apart and read as floats.
    h.offsetsAreFloat = true;
    h.waveUStart = quint16(waveCtrlStart + WaveSamplesAfterCtrl);
    // One register per sample. For the first unit the voltage samples start at 0x6810 and the
    // current samples at 0x6810 + 2048 = 0x7010.
    h.waveIStart = quint16(h.waveUStart + WavePoints);
    h.wavePoints = WavePoints;
    return h;
}

} // namespace

// The same text as exampleModel(), as this profile covers a single model.
QString LT5560::name() const
{
    return QStringLiteral("5560");
}

int LT5560::defaultBaud() const
{
    return 115200;
}

QString LT5560::exampleModel() const
{
    return QStringLiteral("5560");
}

QVector<RegisterDef> LT5560::infoRegisters() const
{
    // Text entries are again three registers apart, so a text longer than six bytes would run into
    // the next one.
    static const QVector<RegisterDef> list = toRegisterDefs({
        {0x0002, "型号", "", "ascii", "5560"},
        {0x0005, "软件版本", "", "ascii", "V1.00"},
        {0x0008, "硬件版本", "", "ascii", "V1.00"},
        {0x000B, "扩展功能1", "", "ascii", "-G5(带谐波) 或 NO"},
        {0x000E, "扩展功能2", "", "ascii", "-C3(RS485)/-C2(RS232)"},
        {0x0011, "扩展功能3", "", "ascii", "-USB"},
        {0x0014, "扩展功能4", "", "ascii", "-C7(ETHERNET) 或 NO"},
        {0x0017, "扩展功能5", "", "ascii", "-EX10(10V)/-EX2(2V)/NO"},
        {0x001A, "扩展功能6", "", "ascii", "-R1(继电器输出) 或 NO"},
        {0x001D, "扩展功能7", "", "ascii", "-M_EN 电机模块"},
        {0x0020, "扩展功能8", "", "ascii", ""},
    }, false);
    return list;
}

// Units 2 and 3 have no integration time, and the Σ unit carries only the values from
// voltage to angle and the energies.
QVector<RegisterDef> LT5560::realtimeRegisters() const
{
    // A unit's address is its base plus the value's offset, with bases 0x1000, 0x1100, 0x1200 and
    // 0x1800; total active energy is at offset 0x24 in all four. Each name joins the unit prefix
    // and the value's name, so both parts have to be spelled alike across the units for a value to
    // be found by switching the prefix.
    static const QVector<RegisterDef> list = toRegisterDefs({
        {0x1000, "第1单元电压", "V", "float", "RMS/AC/DC/V-MEAN"},
        {0x1002, "第1单元电流", "A", "float", "RMS/AC/DC"},
        {0x1004, "第1单元有功功率", "W", "float", ""},
        {0x1006, "第1单元无功功率", "Var", "float", ""},
        {0x1008, "第1单元视在功率", "VA", "float", ""},
        {0x100A, "第1单元功率因数", "", "float", ""},
        {0x100C, "第1单元角度", "°", "float", "0~±180"},
        {0x100E, "第1单元电压频率", "Hz", "float", ""},
        {0x1010, "第1单元电流频率", "Hz", "float", ""},
        {0x1012, "第1单元电压峰值+", "V", "float", ""},
        {0x1014, "第1单元电压峰值-", "V", "float", ""},
        {0x1016, "第1单元电流峰值+", "A", "float", ""},
        {0x1018, "第1单元电流峰值-", "A", "float", ""},
        {0x101A, "第1单元功率峰值+", "W", "float", ""},
        {0x101C, "第1单元功率峰值-", "W", "float", ""},
        {0x101E, "第1单元电压波峰系数", "", "float", ""},
        {0x1020, "第1单元电流波峰系数", "", "float", ""},
        {0x1022, "第1单元积分时间", "S", "float", ""},
        {0x1024, "第1单元总有功电能", "Wh", "float", ""},
        {0x1026, "第1单元正有功电能", "Wh", "float", ""},
        {0x1028, "第1单元负有功电能", "Wh", "float", ""},
        {0x102A, "第1单元总安时", "Ah", "float", ""},
        {0x102C, "第1单元正安时", "Ah", "float", ""},
        {0x102E, "第1单元负安时", "Ah", "float", ""},
        {0x1100, "第2单元电压", "V", "float", ""},
        {0x1102, "第2单元电流", "A", "float", ""},
        {0x1104, "第2单元有功功率", "W", "float", ""},
        {0x1106, "第2单元无功功率", "Var", "float", ""},
        {0x1108, "第2单元视在功率", "VA", "float", ""},
        {0x110A, "第2单元功率因数", "", "float", ""},
        {0x110C, "第2单元角度", "°", "float", "0~±180"},
        {0x110E, "第2单元电压频率", "Hz", "float", ""},
        {0x1110, "第2单元电流频率", "Hz", "float", ""},
        {0x1112, "第2单元电压峰值+", "V", "float", ""},
        {0x1114, "第2单元电压峰值-", "V", "float", ""},
        {0x1116, "第2单元电流峰值+", "A", "float", ""},
        {0x1118, "第2单元电流峰值-", "A", "float", ""},
        {0x111A, "第2单元功率峰值+", "W", "float", ""},
        {0x111C, "第2单元功率峰值-", "W", "float", ""},
        {0x111E, "第2单元电压波峰系数", "", "float", ""},
        {0x1120, "第2单元电流波峰系数", "", "float", ""},
        {0x1124, "第2单元总有功电能", "Wh", "float", ""},
        {0x1126, "第2单元正有功电能", "Wh", "float", ""},
        {0x1128, "第2单元负有功电能", "Wh", "float", ""},
        {0x112A, "第2单元总安时", "Ah", "float", ""},
        {0x112C, "第2单元正安时", "Ah", "float", ""},
        {0x112E, "第2单元负安时", "Ah", "float", ""},
        {0x1200, "第3单元电压", "V", "float", ""},
        {0x1202, "第3单元电流", "A", "float", ""},
        {0x1204, "第3单元有功功率", "W", "float", ""},
        {0x1206, "第3单元无功功率", "Var", "float", ""},
        {0x1208, "第3单元视在功率", "VA", "float", ""},
        {0x120A, "第3单元功率因数", "", "float", ""},
        {0x120C, "第3单元角度", "°", "float", "0~±180"},
        {0x120E, "第3单元电压频率", "Hz", "float", ""},
        {0x1210, "第3单元电流频率", "Hz", "float", ""},
        {0x1212, "第3单元电压峰值+", "V", "float", ""},
        {0x1214, "第3单元电压峰值-", "V", "float", ""},
        {0x1216, "第3单元电流峰值+", "A", "float", ""},
        {0x1218, "第3单元电流峰值-", "A", "float", ""},
        {0x121A, "第3单元功率峰值+", "W", "float", ""},
        {0x121C, "第3单元功率峰值-", "W", "float", ""},
        {0x121E, "第3单元电压波峰系数", "", "float", ""},
        {0x1220, "第3单元电流波峰系数", "", "float", ""},
        {0x1224, "第3单元总有功电能", "Wh", "float", ""},
        {0x1226, "第3单元正有功电能", "Wh", "float", ""},
        {0x1228, "第3单元负有功电能", "Wh", "float", ""},
        {0x122A, "第3单元总安时", "Ah", "float", ""},
        {0x122C, "第3单元正安时", "Ah", "float", ""},
        {0x122E, "第3单元负安时", "Ah", "float", ""},
        {0x1800, "Σ单元电压", "V", "float", ""},
        {0x1802, "Σ单元电流", "A", "float", ""},
        {0x1804, "Σ单元有功功率", "W", "float", ""},
        {0x1806, "Σ单元无功功率", "Var", "float", ""},
        {0x1808, "Σ单元视在功率", "VA", "float", ""},
        {0x180A, "Σ单元功率因数", "", "float", ""},
        {0x180C, "Σ单元角度", "°", "float", "0~±180"},
        {0x1824, "Σ单元总有功电能", "Wh", "float", ""},
        {0x1826, "Σ单元正有功电能", "Wh", "float", ""},
        {0x1828, "Σ单元负有功电能", "Wh", "float", ""},
        {0x182A, "Σ单元总安时", "Ah", "float", ""},
        {0x182C, "Σ单元正安时", "Ah", "float", ""},
        {0x182E, "Σ单元负安时", "Ah", "float", ""},
    }, false);
    return list;
}

// Display order, not address order: the per-unit ratios stand before the range, filter,
// wiring and integration settings.
QVector<RegisterDef> LT5560::paramRegisters() const
{
    // All rows are 32 bits wide. Addresses do not rise through the list: 0x0404 is followed by
    // 0x021C, and 0x0228 by 0x020A, so code that merges neighbouring rows into one read has to
    // sort them first. The numbers are not those of the other models either; 0x0042 is the update
    // interval here but the voltage ratio on the 5120A.
    static const QVector<RegisterDef> list = toRegisterDefs({
        {0x0040, "倍率控制开关", "", "ulong", "0(关)、1(开)"},
        {0x0042, "数据更新间隔时间", "", "ulong", "2(0.1s)~9(20s)"},
        {0x0046, "求平均开关", "", "ulong", "0(关)、1(开)"},
        {0x0048, "求平均算法", "", "ulong", "0(线性)/1(指数)"},
        {0x004A, "求平均次数", "", "ulong", "0(8)~3(64)"},
        {0x0052, "测量模式", "", "ulong", "0(RMS)/1(AC)/2(DC)/3(V-MEAN)"},
        {0x0054, "按键保护", "", "ulong", "0(不保护)/1(保护)"},
        {0x0056, "锁定数据", "", "ulong", "0(解锁)/1(锁定)"},
        {0x0060, "谐波显示开关", "", "ulong", "0(不显)/1(显示)"},
        {0x0066, "谐波标准", "", "ulong", "0(IEC)/1(CSA)"},
        {0x006C, "谐波PLL源", "", "ulong", "2~7 见规约"},
        {0x007E, "数据记录开关", "", "ulong", "0(停止)/1(启动)/2(清零)"},
        {0x0080, "数据记录间隔时间", "", "ulong", "0~359999 秒"},
        {0x0082, "数据记录模式", "", "ulong", "0(记满停止)/1(循环)"},
        {0x0200, "第1单元电压倍率", "", "float", "0.001~9999"},
        {0x0202, "第1单元电流倍率", "", "float", "0.001~9999"},
        {0x0204, "第1单元功率倍率", "", "float", "0.001~9999"},
        {0x0300, "第2单元电压倍率", "", "float", "0.001~9999"},
        {0x0302, "第2单元电流倍率", "", "float", "0.001~9999"},
        {0x0304, "第2单元功率倍率", "", "float", "0.001~9999"},
        {0x0400, "第3单元电压倍率", "", "float", "0.001~9999"},
        {0x0402, "第3单元电流倍率", "", "float", "0.001~9999"},
        {0x0404, "第3单元功率倍率", "", "float", "0.001~9999"},
        {0x021C, "电压量程控制", "", "ulong", "0(自动)~9(15V)"},
        {0x0220, "电流量程控制", "", "ulong", "0(自动)~19(EA1V)"},
        {0x0224, "线路滤波", "", "ulong", "1(开)/0(关)"},
        {0x0226, "频率滤波", "", "ulong", "1(开)/0(关)"},
        {0x0228, "线制", "", "ulong", "0(3P4W)/1(3V3A)/2(3P3W)/3(1P3W)"},
        {0x020A, "积分控制开关", "", "ulong", "0(停止)/1(启动)/2(清零)"},
        {0x020C, "积分时间", "", "ulong", "0~359999999 秒"},
        {0x0240, "报警总开关", "", "ulong", "0(关)/1(开)"},
        {0x0242, "电压报警开关", "", "ulong", "0(关)/1(开)"},
        {0x0244, "电压报警上限值", "V", "float", "0~99999"},
        {0x0246, "电压报警下限值", "V", "float", "0~99999"},
        {0x0248, "电流报警开关", "", "ulong", "0(关)/1(开)"},
    }, true);
    return list;
}

QVector<RegisterBlock> LT5560::units() const
{
    // One request per unit. 48 registers reach just to the end of the last value: 0x102E is a
    // float and ends at 0x102F. The Σ block has the same length although it has fewer listed
    // values, because its energies sit at the same offsets as in the other units.
    static const QVector<RegisterBlock> list{{0x1000, 48}, {0x1100, 48}, {0x1200, 48}, {0x1800, 48}};
    return list;
}

QVector<UnitPrefix> LT5560::unitMetrics() const
{
    // The same order as the blocks in units(), with Σ last. The prefix has to equal the start of
    // the realtime names exactly; here the label shown is the same text.
    static const QVector<UnitPrefix> list{
        {QStringLiteral("第1单元"), QStringLiteral("第1单元")},
        {QStringLiteral("第2单元"), QStringLiteral("第2单元")},
        {QStringLiteral("第3单元"), QStringLiteral("第3单元")},
        {QStringLiteral("Σ单元"), QStringLiteral("Σ单元")},
    };
    return list;
}

QVector<HarmonicLayout> LT5560::harmonicRegisters() const
{
    // Only the three measuring units have harmonics, so the selector's fourth entry, Σ, has no
    // layout at its index. Between units the summary moves by 0x100 and the harmonic tables by
    // 0x800. The waveform blocks move by 0x1010, which is 16 + 2 * 2048 registers, so each one
    // starts directly after the previous unit's last current sample.
    static const QVector<HarmonicLayout> list{
        unitHarmonics(0x1066, 0x2830, 0x2C18, 0x6800),
        unitHarmonics(0x1166, 0x3030, 0x3418, 0x7810),
        unitHarmonics(0x1266, 0x3830, 0x3C18, 0x8820),
    };
    return list;
}

// Expands the offset tables into one flat list of fields: 33 values and 100 harmonic ratios for
// each of three units, 14 Σ values and the special information, 414 fields in all. Offsets that no
// table names, such as 66 and 67 in a unit or 818 to 839 before the Σ integration time, get no
// field.
static RecordLayout buildRecordLayout()
{
    RecordLayout layout;
    layout.supported = true;
    layout.pageCount = RecordPageCount;
    layout.recordsPerPage = RecordsPerPage;
    layout.registersPerRecord = RegistersPerRecord;
    layout.checksumOffset = RecordChecksumOffset;

    const QString floatType = QStringLiteral("float");
    const QString percent = QStringLiteral("%");
    for (int unit = 0; unit < RecordUnitCount; ++unit) {
        // Units lie back to back at 0, 268 and 536. For example, the second unit's current, offset
        // 2, is at register 270 of the record.
        const int base = unit * RecordUnitStride;
        const QString prefix = unitPrefix(unit);
        // The first 24 offsets equal those of the unit's realtime block, but the names do not all
        // agree: the angle is called 角度 there and 电流相对电压的角度 here. A record field can therefore not
        // always be looked up by its realtime name.
        for (const RecordValue& v : RecordUnitValues)
            layout.fields.append(recordField(prefix + QString::fromUtf8(v.name), base + v.offset,
                                             floatType, QString::fromUtf8(v.unit), false));
        const int voltageStart = base + RecordHarmonicOffset;
        // Each of the 50 voltage ratios takes two registers. In the second unit the voltage ratios
        // start at 336 and the current ratios at 436.
        const int currentStart = voltageStart + 2 * HarmonicOrders;
        // Orders count from 1 but the registers from 0, hence order - 1: order 1 lies at
        // voltageStart and order 50 at voltageStart + 98, directly before the current ratios.
        for (int order = 1; order <= HarmonicOrders; ++order)
            layout.fields.append(recordField(prefix + QStringLiteral("%1次电压谐波比率").arg(order),
                                             voltageStart + 2 * (order - 1), floatType, percent,
                                             true));
        for (int order = 1; order <= HarmonicOrders; ++order)
            layout.fields.append(recordField(prefix + QStringLiteral("%1次电流谐波比率").arg(order),
                                             currentStart + 2 * (order - 1), floatType, percent,
                                             true));
        // One area covers both voltage and current ratios, as they adjoin, and holds exactly the
        // fields marked harmonic above. The second unit's area runs from 336 to 535, the end of
        // that unit.
        layout.harmonicAreas.append({voltageStart, RecordHarmonicLength});
    }
    const QString sigma = QStringLiteral("Σ单元");
    // These offsets already count from the start of the record, so no base is added. They cannot
    // be derived from the unit table: integration time is 36 registers into the Σ part but 34 into
    // a unit.
    for (const RecordValue& v : RecordSigmaValues)
        layout.fields.append(recordField(sigma + QString::fromUtf8(v.name), v.offset, floatType,
                                         QString::fromUtf8(v.unit), false));
    layout.fields.append(recordField(QStringLiteral("本条数据特殊信息"), RecordSpecialInfoOffset,
                                     QStringLiteral("ulong"), QString(), false));
    return layout;
}

RecordLayout LT5560::recordLayout() const
{
    // Built on the first call and kept, so the 414 names are put together only once; callers get a
    // copy and cannot change the kept one.
    static const RecordLayout layout = buildRecordLayout();
    return layout;
}
