/*
 * Checks the functions that build, verify and decode Modbus RTU frames, and the ones that turn
 * registers into text and numbers and back. Nothing here opens a link or keeps state between
 * tests. Expected frames are either literal bytes or come from buildRtuFrame, which has literal
 * rows of its own, and the CRC behind them is compared with a separate bit-by-bit calculation.
 */
#include "rtuframe.h"

#include <QtTest>
#include <random>

class TestRtuFrame : public QObject
{
    Q_OBJECT
private slots:
    void builtFrames_data();
    void builtFrames();
    void parse_data();
    void parse();
    void decodeRegisters_data();
    void decodeRegisters();
    void text_data();
    void text();
    void values_data();
    void values();
    void frameToHexIsTheLogForm();
    void crcMatchesTheBitwiseDefinition();
};

// Returns count consecutive values starting at first; the cast wraps them after 0xFFFF, and a
// count of 0 gives an empty vector.
static RegisterVector words(int count, quint16 first = 0)
{
    RegisterVector v;
    for (int i = 0; i < count; ++i)
        v << static_cast<quint16>(first + i);
    return v;
}

void TestRtuFrame::builtFrames_data()
{
    // The builders already run while the rows are being added; builtFrames only compares the
    // stored results.
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("read 1 at 0") << buildReadRequest(1, 0, 1) << QByteArray::fromHex("010300000001840a");
    // Slave 11, function 03, start 0002 and count 0021, each with the high byte first. The CRC
    // 0x8226 follows the other way round, as 26 82.
    QTest::newRow("read 33 at 2, big-endian fields")
        << buildReadRequest(0x11, 0x0002, 0x0021) << QByteArray::fromHex("1103000200212682");
    // The register count 0002 is followed by the byte count 04 and then the two values.
    QTest::newRow("write 0,0 at 0") << buildWriteRequest(1, 0, {0, 0})
                                    << QByteArray::fromHex("0110000000020400000000f3af");
    QTest::newRow("write values high byte first")
        << buildWriteRequest(1, 0x0102, {0x1234, 0xABCD})
        << buildRtuFrame(1, 0x10, QByteArray::fromHex("01020002041234abcd"));
    // An empty list still gives a complete frame, with register count and byte count both 0.
    QTest::newRow("write nothing") << buildWriteRequest(1, 5, {}) << buildRtuFrame(1, 0x10, QByteArray::fromHex("0005000000"));
    // Start 0000, register count 007F (127) and byte count FE (254), the largest even number that
    // fits in one byte.
    QByteArray payload127 = QByteArray::fromHex("0000007ffe");
    // The padding to four digits matters: the word 10 would otherwise be the single digit "a"
    // instead of 000a, and the bytes after it would not line up.
    for (quint16 w : words(127))
        payload127 += QByteArray::fromHex(QByteArray::number(w, 16).rightJustified(4, '0'));
    QTest::newRow("write 127, byte count 254") << buildWriteRequest(1, 0, words(127))
                                               << buildRtuFrame(1, 0x10, payload127);
    // The byte count would not fit; a truncated write must not go out looking complete.
    QTest::newRow("write 128 refused") << buildWriteRequest(1, 0, words(128)) << QByteArray();
    // An exception reply carries the function code with its top bit set, 0x03 becoming 0x83, and a
    // single code byte.
    QTest::newRow("exception shape") << buildRtuFrame(1, 0x83, QByteArray::fromHex("02")) << QByteArray::fromHex("018302c0f1");
    QTest::newRow("frame without payload") << buildRtuFrame(1, 0x03, QByteArray()) << QByteArray::fromHex("01034021");
}

void TestRtuFrame::builtFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame.toHex(), expected.toHex());
    // A refused write gives an empty frame, which has no CRC to check. Otherwise the last two
    // bytes must be the CRC of all bytes before them, low byte first: 84 0A stands for 0x0A84.
    if (frame.size() > 2) {
        const quint16 crc = modbusCrc16(frame.left(frame.size() - 2));
        QCOMPARE(static_cast<quint8>(frame.at(frame.size() - 2)), static_cast<quint8>(crc & 0xFF));
        QCOMPARE(static_cast<quint8>(frame.at(frame.size() - 1)), static_cast<quint8>(crc >> 8));
    }
}

void TestRtuFrame::parse_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("slave");
    QTest::addColumn<int>("function");
    QTest::addColumn<QByteArray>("data");
    // The parsed data is what lies between function and CRC, so it still starts with the byte
    // count 02.
    QTest::newRow("read reply") << QByteArray::fromHex("010302000a3843") << true << 1 << 3 << QByteArray::fromHex("02000a");
    QTest::newRow("5 bytes, exception reply") << QByteArray::fromHex("018302c0f1") << true << 1 << 0x83 << QByteArray::fromHex("02");
    // A matching CRC is not enough: a frame of 4 bytes has no data and is invalid. Invalid frames
    // are expected to leave slave and function at 0 and the data empty.
    QTest::newRow("4 bytes with matching CRC") << QByteArray::fromHex("01034021") << false << 0 << 0 << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << 0 << 0 << QByteArray();
    QTest::newRow("CRC bytes swapped") << QByteArray::fromHex("0103000000010a84") << false << 0 << 0 << QByteArray();
    QTest::newRow("one bit off") << QByteArray::fromHex("010302000b3843") << false << 0 << 0 << QByteArray();
    // Parsing checks length and CRC only; whether slave and function fit the request is left to
    // the caller.
    QTest::newRow("slave and function not judged") << buildRtuFrame(0xF7, 0x42, "xy") << true << 0xF7 << 0x42 << QByteArray("xy");
}

void TestRtuFrame::parse()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, valid);
    QFETCH(int, slave);
    QFETCH(int, function);
    QFETCH(QByteArray, data);
    const RtuFrame f = parseRtuFrame(frame);
    QCOMPARE(f.valid, valid);
    QCOMPARE(int(f.slave), slave);
    QCOMPARE(int(f.function), function);
    QCOMPARE(f.data.toHex(), data.toHex());
}

void TestRtuFrame::decodeRegisters_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<RegisterVector>("registers");
    QTest::newRow("two registers") << buildRtuFrame(1, 3, QByteArray::fromHex("04435c8000")) << RegisterVector{0x435C, 0x8000};
    // The byte count claims 10 bytes but 4 are present. Decoding goes by the smaller of the two,
    // here giving two registers.
    QTest::newRow("count larger than bytes present") << buildRtuFrame(1, 3, QByteArray::fromHex("0a00010002")) << RegisterVector{1, 2};
    // Three bytes hold one whole register, and the odd byte is dropped.
    QTest::newRow("odd register bytes lose the last") << buildRtuFrame(1, 3, QByteArray::fromHex("03000100")) << RegisterVector{1};
    QTest::newRow("count smaller than bytes present") << buildRtuFrame(1, 3, QByteArray::fromHex("0200010002")) << RegisterVector{1};
    QTest::newRow("CRC swapped") << QByteArray::fromHex("010302000a4338") << RegisterVector{};
    QTest::newRow("no data") << QByteArray::fromHex("01034021") << RegisterVector{};
    QTest::newRow("zero count") << buildRtuFrame(1, 3, QByteArray::fromHex("00")) << RegisterVector{};
}

void TestRtuFrame::decodeRegisters()
{
    QFETCH(QByteArray, frame);
    QFETCH(RegisterVector, registers);
    // The leading :: is needed because the test slot of the same name hides the free function.
    QCOMPARE(::decodeRegisters(frame), registers);
}

void TestRtuFrame::text_data()
{
    QTest::addColumn<RegisterVector>("registers");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    // The zero byte after "C" ends the text, so the third register is not read although the count
    // covers it.
    QTest::newRow("stops at zero byte") << RegisterVector{0x4142, 0x4300, 0x4445} << 0 << 3 << QStringLiteral("ABC");
    QTest::newRow("six characters in three registers") << RegisterVector{0x3535, 0x3630, 0x2020} << 0 << 3 << QStringLiteral("5560");
    QTest::newRow("trimmed") << RegisterVector{0x2041, 0x4220} << 0 << 2 << QStringLiteral("AB");
    QTest::newRow("from start index") << RegisterVector{0x4142, 0x4344} << 1 << 1 << QStringLiteral("CD");
    // The count is cut to what is there: from index 1 only one register remains.
    QTest::newRow("count past the end") << RegisterVector{0x4142, 0x4344} << 1 << 9 << QStringLiteral("CD");
    QTest::newRow("zero count") << RegisterVector{0x4142} << 0 << 0 << QString();
    QTest::newRow("negative count") << RegisterVector{0x4142} << 0 << -1 << QString();
    QTest::newRow("start outside") << RegisterVector{0x4142} << 1 << 1 << QString();
    QTest::newRow("negative start") << RegisterVector{0x4142} << -1 << 2 << QString();
    // Here start + count exceeds INT_MAX, so a range check that formed this sum in an int would
    // overflow. The rows with INT_MAX and INT_MIN below cover the other extremes.
    QTest::newRow("count INT_MAX") << RegisterVector{0x4142, 0x4344} << 1 << INT_MAX << QStringLiteral("CD");
    QTest::newRow("start INT_MAX") << RegisterVector{0x4142} << INT_MAX << INT_MAX << QString();
    QTest::newRow("start INT_MIN") << RegisterVector{0x4142} << INT_MIN << INT_MAX << QString();
    QTest::newRow("count INT_MIN") << RegisterVector{0x4142} << 0 << INT_MIN << QString();
    QTest::newRow("no registers") << RegisterVector{} << 0 << INT_MAX << QString();
    QTest::newRow("leading zero byte") << RegisterVector{0x0041} << 0 << 1 << QString();
    // Each byte is one Latin-1 character: B0 becomes U+00B0. Read as UTF-8, it would not be valid
    // on its own.
    QTest::newRow("Latin-1") << RegisterVector{0xB041} << 0 << 1 << QStringLiteral("\u00B0A");
}

void TestRtuFrame::text()
{
    QFETCH(RegisterVector, registers);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(registerText(registers, start, count), text);
}

void TestRtuFrame::values_data()
{
    QTest::addColumn<RegisterVector>("registers");
    QTest::addColumn<quint32>("uint32");
    QTest::addColumn<float>("real");
    // The first register is the high word: 435C and 8000 form 0x435C8000, the IEEE 754 pattern of
    // 220.5.
    QTest::newRow("220.5") << RegisterVector{0x435C, 0x8000} << quint32(0x435C8000) << 220.5f;
    QTest::newRow("-1.0") << RegisterVector{0xBF80, 0x0000} << quint32(0xBF800000) << -1.0f;
    // The smallest positive float has only its lowest bit set; losing the low word would turn it
    // into 0.
    QTest::newRow("low word matters") << RegisterVector{0x0000, 0x0001} << quint32(1) << 1.4e-45f;
    QTest::newRow("all ones") << RegisterVector{0xFFFF, 0xFFFE} << quint32(0xFFFFFFFE) << std::numeric_limits<float>::quiet_NaN();
}

void TestRtuFrame::values()
{
    QFETCH(RegisterVector, registers);
    QFETCH(quint32, uint32);
    QFETCH(float, real);
    QCOMPARE(registerUInt32(registers, 0), uint32);
    QCOMPARE(uint32ToRegisters(uint32), registers);
    QCOMPARE(registerWord(registers, 1), registers.at(1));
    // Many bit patterns are NaN, and quiet_NaN() need not have the bits 0xFFFFFFFE. So this row
    // only asks for some NaN and skips the way back to registers.
    if (std::isnan(real)) {
        QVERIFY(std::isnan(registerFloat(registers, 0)));
    } else {
        QCOMPARE(registerFloat(registers, 0), real);
        QCOMPARE(floatToRegisters(real), registers);
    }
    QCOMPARE(wordToRegisters(registers.at(0)), RegisterVector{registers.at(0)});
}

void TestRtuFrame::frameToHexIsTheLogForm()
{
    QCOMPARE(frameToHex(QByteArray::fromHex("010300000001840a")), QStringLiteral("01 03 00 00 00 01 84 0A"));
    QCOMPARE(frameToHex(QByteArray()), QString());
    // With no bytes to work in, the CRC stays at its starting value.
    QCOMPARE(modbusCrc16(QByteArray()), quint16(0xFFFF));
}

// The polynomial worked bit by bit, as the protocol defines it, against the link's CRC on
// every byte value and frame lengths up to the longest reply; and the log's hex form of
// every byte against Qt's own.
void TestRtuFrame::crcMatchesTheBitwiseDefinition()
{
    // Works least significant bit first, with 0xA001 as the reversed polynomial. For a first byte
    // of 0, 0xFFFF has its low bit set and becomes 0x7FFF ^ 0xA001 = 0xDFFE; the next step finds
    // the low bit clear and only shifts, to 0x6FFF.
    auto bitwise = [](const QByteArray& bytes) {
        unsigned crc = 0xFFFF;
        for (char c : bytes) {
            // Where char is signed, a byte from 0x80 up would be negative and set bits above the
            // 16 of the CRC; the cast prevents that.
            crc ^= quint8(c);
            for (int k = 0; k < 8; ++k)
                crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        }
        return quint16(crc);
    };
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Length 0 and the full 256 bytes are both included, and both overloads must agree with the
    // bitwise result.
    for (int length = 0; length <= all.size(); ++length) {
        const QByteArray head = all.left(length);
        QCOMPARE(modbusCrc16(head), bitwise(head));
        QCOMPARE(modbusCrc16(head.constData(), int(head.size())), bitwise(head));
    }
    QCOMPARE(frameToHex(all), QString::fromLatin1(all.toHex(' ').toUpper()));
    // Bytes in no order, every length and every start within a buffer (eight at a time
    // inside the CRC, one by one at the ends).
    std::mt19937 random(20261221);
    // The generator has a fixed seed, so a failure comes back with the same bytes on each run.
    QByteArray noise;
    for (int i = 0; i < 300; ++i)
        noise.append(char(random() & 0xFF));
    // Eight starts cover every position relative to an eight-byte step, and the lengths run from 0
    // to the end of the buffer.
    for (int start = 0; start < 8; ++start) {
        for (int length = 0; start + length <= noise.size(); ++length) {
            QCOMPARE(modbusCrc16(noise.constData() + start, length), bitwise(noise.mid(start, length)));
        }
    }
    for (int length : {1, 2, 7, 8, 9, 255}) {
        const QByteArray part = noise.left(length);
        QString text = QStringLiteral("[收] ");
        // The hex form is appended, so the tag already in the text must survive. The lengths
        // include the values around eight.
        appendFrameHex(text, part);
        QCOMPARE(text, QStringLiteral("[收] ") + QString::fromLatin1(part.toHex(' ').toUpper()));
    }
    const QByteArray frame = buildReadRequest(7, 0x1234, 3);
    // The check takes the whole frame, including its two CRC bytes.
    QVERIFY(rtuCrcMatches(frame.constData(), int(frame.size())));
    QByteArray flipped = frame;
    // Byte 3 is the low byte of the start address, so 0x34 becomes 0x35 while the CRC stays as it
    // was. A CRC detects every single-bit error.
    flipped[3] = char(flipped.at(3) ^ 0x01);
    QVERIFY(!rtuCrcMatches(flipped.constData(), int(flipped.size())));
}

QTEST_GUILESS_MAIN(TestRtuFrame)
#include "tst_rtuframe.moc"
