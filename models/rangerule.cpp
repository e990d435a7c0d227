#include "rangerule.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Texts of a choice that erases what the meter holds.
const char* const kClearLabels[] = {"清零", "清除", "擦除", "Clear", "Erase"};

struct Piece
{
    QString text;
    QChar separatorBefore;   // null for the first piece
};

// Splits at the separators of a list (、 / , ，) that stand outside brackets, so that a
// label such as "High/Low Mode" stays whole.
QVector<Piece> splitTopLevel(const QString& text)
{
    QVector<Piece> pieces;
    Piece current;
    int depth = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('(') || c == QChar(0xFF08))
            ++depth;
        else if ((c == QLatin1Char(')') || c == QChar(0xFF09)) && depth > 0)
            --depth;
        const bool separator = c == QChar(0x3001) || c == QLatin1Char('/') || c == QLatin1Char(',')
            || c == QChar(0xFF0C);
        if (depth == 0 && separator) {
            pieces.append(current);
            current = Piece();
            current.separatorBefore = c;
            continue;
        }
        current.text += c;
    }
    pieces.append(current);
    return pieces;
}

bool isComma(QChar c)
{
    return c == QLatin1Char(',') || c == QChar(0xFF0C);
}

struct ParsedPiece
{
    bool ok = false;
    RangePart part;
    QString suffix;
    QString remark;
};

ParsedPiece parsePiece(const QString& text)
{
    // value[(label)] [~ value[(label)]] [(remark)] [suffix]
    static const QRegularExpression re(QStringLiteral(
        "^\\s*([+-]?\\d+(?:\\.\\d+)?)\\s*(?:[(（]([^()（）]*)[)）])?"
        "(?:\\s*~\\s*([+-]?\\d+(?:\\.\\d+)?)\\s*(?:[(（]([^()（）]*)[)）])?)?"
        "(?:\\s*[(（]([^()（）]*)[)）])?"
        "(?:\\s+(\\S.*?))?\\s*$"));
    ParsedPiece p;
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return p;
    p.part.low = m.captured(1).toDouble();
    p.part.lowLabel = m.captured(2).trimmed();
    if (m.capturedLength(3) > 0) {
        p.part.high = m.captured(3).toDouble();
        p.part.highLabel = m.captured(4).trimmed();
        if (p.part.high < p.part.low)
            return p;
        // The profiles label both ends or neither: a bracket after the upper end alone
        // is a remark ("0.001~9999(选项)").
        if (p.part.lowLabel.isEmpty() && !p.part.highLabel.isEmpty() && m.capturedLength(5) == 0) {
            p.remark = p.part.highLabel;
            p.part.highLabel.clear();
        }
    } else {
        p.part.high = p.part.low;
        p.part.highLabel = p.part.lowLabel;
    }
    if (m.capturedLength(5) > 0)
        p.remark = m.captured(5).trimmed();
    p.suffix = m.captured(6).trimmed();
    p.ok = true;
    return p;
}

} // namespace

bool RangeRule::isChoices() const
{
    if (parts.isEmpty())
        return false;
    for (const RangePart& p : parts) {
        if (!p.isSingle())
            return false;
    }
    return true;
}

bool RangeRule::allows(double value) const
{
    if (parts.isEmpty())
        return true;
    for (const RangePart& p : parts) {
        if (value >= p.low && value <= p.high)
            return true;
    }
    return false;
}

bool RangeRule::offersClear() const
{
    for (const RangePart& p : parts) {
        if (!p.isSingle())
            continue;
        for (const char* label : kClearLabels) {
            if (p.lowLabel.compare(QString::fromUtf8(label), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

RangeRule parseRangeRule(const QString& text)
{
    RangeRule rule;
    const QVector<Piece> pieces = splitTopLevel(text);
    QStringList remarks;
    for (int i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const ParsedPiece parsed = parsePiece(piece.text);
        // A piece that is no value may only be a remark after a comma at the end.
        if (!parsed.ok) {
            if (i == 0 || !isComma(piece.separatorBefore))
                return RangeRule();
            QString tail = piece.text;
            for (int k = i + 1; k < pieces.size(); ++k)
                tail += pieces[k].separatorBefore + pieces[k].text;
            remarks << tail.trimmed();
            break;
        }
        // A unit or note belongs after the last value only.
        if (!rule.suffix.isEmpty())
            return RangeRule();
        rule.parts.append(parsed.part);
        rule.suffix = parsed.suffix;
        if (!parsed.remark.isEmpty())
            remarks << parsed.remark;
    }
    rule.remark = remarks.join(QStringLiteral(", "));
    return rule;
}

bool isCommandOrCounter(const RegisterDef& def)
{
    return parseRangeRule(def.range).offersClear() || def.name.endsWith(QStringLiteral("积分时间"));
}
