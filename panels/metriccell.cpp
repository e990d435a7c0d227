#include "metriccell.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QVarLengthArray>
#include <cmath>

namespace {
constexpr int kMarginH = 10;
constexpr int kMarginV = 6;
constexpr int kSpacing = 6;
constexpr int kValueUnitSpacing = 2;
constexpr int kUnitMarginBottom = 1;
constexpr int kTileHeight = 50;
// A two-line name uses more of the tile's height than the one-line value.
constexpr int kNameMarginV = 1;
constexpr int kMaxNameLines = 2;

// The look of the theme's metricName, metricValue and metricUnit rules, painted here.
constexpr int kNamePixelSize = 14;
constexpr int kValuePixelSize = 14;
constexpr int kUnitPixelSize = 11;
const QColor kBackground(0xFF, 0xFF, 0xFF);
const QColor kNameColour(0x1E, 0x6F, 0xFF);
const QColor kValueColour(0x11, 0x18, 0x27);
const QColor kStaleColour(0xA8, 0xAB, 0xB2);
const QColor kUnitColour(0xA8, 0xAB, 0xB2);

// "-999.9999" and "-9999.999": the common widest texts of formatValue.
const char* const kReservedValueText = "-0000.0000";
// What formatValue writes, "--" included.
const char* const kNumberChars = "0123456789.-+e";
// Pairs of every character of the table, laid out whole: the table is used only when the
// layout draws them side by side, one glyph each, as the table does.
const char* const kGlyphSamples[] = {"--", "-0.5e+07", "1234567890", "9876543210", "0.1-2+3e4.5", "e-e+e.e0e"};
} // namespace

// The tile's fonts and measures for one base font, shared by every tile with that font:
// a page holds about a hundred tiles, and resolving a font costs more than a tile.
struct MetricCell::Fonts
{
    QFont name;
    QFont value;
    QFont unit;
    QFontMetrics nameMetrics;
    QFontMetrics valueMetrics;
    QFontMetrics unitMetrics;
    bool valueFixedPitch = false;
    int reservedAdvance = 0;
    // In a fixed-pitch font a value's advance follows from its length: shaped once per length.
    QHash<int, int> advanceByLength;

    // The glyphs of the characters of a number as Qt's layout gives them, looked up once:
    // a value then needs no shaping on its repaints. No table when the layout does more
    // than one glyph per character (a ligature, kerning, a fallback font).
    bool hasGlyphs = false;
    QRawFont raw;
    quint32 glyphOf[128] = {};
    qreal advanceOf[128] = {};
    bool inTable[128] = {};
    // Where Qt's centred text puts the line: its height (a single line has no leading)
    // and the baseline within it.
    qreal lineHeight = 0;
    qreal lineAscent = 0;

    Fonts(const QFont& n, const QFont& v, const QFont& u)
        : name(n), value(v), unit(u), nameMetrics(n), valueMetrics(v), unitMetrics(u),
          valueFixedPitch(QFontInfo(v).fixedPitch()), reservedAdvance(reservedValueAdvance(v))
    {
        buildGlyphTable();
    }

    // The glyphs and their positions of one line of text, laid out as Qt draws it.
    struct Laid
    {
        QVector<quint32> glyphs;
        QVector<QPointF> positions;
        qreal advance = 0;
        qreal ascent = 0;
        qreal descent = 0;
        QRawFont raw;
        bool oneRun = false;
    };
    Laid layOut(const QString& text) const
    {
        QTextLayout layout(text, value);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        Laid laid;
        const QList<QGlyphRun> runs = layout.glyphRuns();
        laid.oneRun = runs.size() == 1;
        if (!laid.oneRun)
            return laid;
        laid.glyphs = runs.first().glyphIndexes();
        laid.positions = runs.first().positions();
        laid.raw = runs.first().rawFont();
        laid.advance = line.horizontalAdvance();
        laid.ascent = line.ascent();
        laid.descent = line.descent();
        return laid;
    }

    void buildGlyphTable()
    {
        if (!valueFixedPitch)
            return;
        const QString chars = QString::fromLatin1(kNumberChars);
        const Laid laid = layOut(chars);
        if (!laid.oneRun || laid.glyphs.size() != chars.size() || laid.glyphs.contains(0))
            return;
        for (int i = 0; i < chars.size(); ++i) {
            const int c = chars.at(i).unicode();
            glyphOf[c] = laid.glyphs.at(i);
            const qreal next = i + 1 < chars.size() ? laid.positions.at(i + 1).x() : laid.advance;
            advanceOf[c] = next - laid.positions.at(i).x();
            inTable[c] = true;
        }
        raw = laid.raw;
        lineAscent = laid.ascent;
        lineHeight = laid.ascent + laid.descent;
        // Each character on its own must be laid out as in the table, side by side.
        for (const char* sample : kGlyphSamples) {
            const QString text = QString::fromLatin1(sample);
            const Laid check = layOut(text);
            bool same = check.oneRun && check.glyphs.size() == text.size() && check.raw == raw;
            qreal x = 0;
            for (int i = 0; same && i < text.size(); ++i) {
                const int c = text.at(i).unicode();
                same = check.glyphs.at(i) == glyphOf[c] && check.positions.at(i).x() == x;
                x += advanceOf[c];
            }
            if (!same || x != check.advance) {
                for (bool& in : inTable)
                    in = false;
                return;
            }
        }
        hasGlyphs = true;
    }

    // Held by the tiles only: the fonts go with the last tile that uses them.
    static std::shared_ptr<Fonts> forTile(const MetricCell& cell)
    {
        static QHash<QString, std::weak_ptr<Fonts>> shared;
        const QFont base = cell.font();
        const QString key = base.key() + QLatin1Char('|') + base.families().join(QLatin1Char(','));
        std::shared_ptr<Fonts> fonts = shared.value(key).lock();
        if (!fonts) {
            fonts = std::make_shared<Fonts>(cell.nameFont(), cell.valueFont(), cell.unitFont());
            shared.insert(key, fonts);
        }
        return fonts;
    }
};

MetricCell::MetricCell(const QString& name, const QString& unit, QWidget* parent)
    : QWidget(parent), m_name(name), m_unit(unit), m_valueText(QStringLiteral("--"))
{
    setObjectName(QStringLiteral("metricCell"));
    // Painted whole by paintEvent: the table below need not repaint with it.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The full name wherever the tile has to elide it.
    setToolTip(name);
    refreshMetrics();
}

QFont MetricCell::nameFont() const
{
    QFont f = font();
    f.setPixelSize(kNamePixelSize);
    f.setWeight(QFont::Medium);
    return f;
}

QFont MetricCell::valueFont() const
{
    QFont f = font();
    f.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Courier New"), QStringLiteral("monospace")});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(kValuePixelSize);
    f.setWeight(QFont::Medium);
    return f;
}

QFont MetricCell::unitFont() const
{
    QFont f = font();
    f.setPixelSize(kUnitPixelSize);
    f.setWeight(QFont::Normal);
    return f;
}

void MetricCell::refreshMetrics()
{
    m_fonts = Fonts::forTile(*this);
    m_reservedAdvance = m_fonts->reservedAdvance;
    m_unitAdvance = m_unit.isEmpty() ? 0 : m_fonts->unitMetrics.horizontalAdvance(m_unit);
    m_valueAdvance = textAdvance(m_valueText);
    m_valueMeasured = true;
    m_nameAdvance = m_fonts->nameMetrics.horizontalAdvance(m_name);
    m_elidedForSize = QSize();
}

int MetricCell::textAdvance(const QString& text) const
{
    const QFontMetrics& metrics = m_fonts->valueMetrics;
    if (!m_fonts->valueFixedPitch)
        return metrics.horizontalAdvance(text);
    for (const QChar c : text) {
        // Only the characters of formatted numbers are sure to come from the one font.
        if (c.unicode() > 0x7F || !(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-')
                                    || c == QLatin1Char('+') || c == QLatin1Char('e')))
            return metrics.horizontalAdvance(text);
    }
    QHash<int, int>& byLength = m_fonts->advanceByLength;
    auto it = byLength.constFind(int(text.size()));
    if (it == byLength.constEnd())
        it = byLength.insert(int(text.size()), metrics.horizontalAdvance(text));
    return it.value();
}

bool MetricCell::measureValue() const
{
    if (m_valueMeasured)
        return false;
    m_valueMeasured = true;
    const int advance = textAdvance(m_valueText);
    if (advance == m_valueAdvance)
        return false;
    m_valueAdvance = advance;
    return true;
}

void MetricCell::setValue(const QString& text)
{
    if (text == m_valueText)
        return;
    if (!isVisible()) {
        // Nothing to paint: the text is kept and measured when the tile shows.
        m_valueText = text;
        m_valueMeasured = false;
        return;
    }
    measureValue();
    const QRect before = geometryNow().value;
    m_valueText = text;
    m_valueMeasured = false;
    measureValue();
    if (geometryNow().value != before) {
        // A text longer than its room moves the name's end: repaint the whole tile.
        update();
        return;
    }
    update(before);
}

void MetricCell::setStale(bool stale)
{
    if (stale == m_stale)
        return;
    m_stale = stale;
    if (isVisible())
        update(geometryNow().value);
}

int MetricCell::reservedValueAdvance(const QFont& valueFont)
{
    return QFontMetrics(valueFont).horizontalAdvance(QString::fromLatin1(kReservedValueText));
}

int MetricCell::valueAdvance() const
{
    measureValue();
    return m_valueAdvance;
}

MetricCell::Geometry MetricCell::planGeometry(const QSize& size, int nameAdvance, int valueAdvance,
                                              int reserveAdvance, int unitAdvance)
{
    Geometry g;
    const int top = kMarginV;
    const int height = qMax(0, size.height() - 2 * kMarginV);
    int right = size.width() - kMarginH;
    g.unit = QRect(right - unitAdvance, top, unitAdvance, qMax(0, height - kUnitMarginBottom));
    if (unitAdvance > 0)
        right -= unitAdvance + kValueUnitSpacing;
    const int afterName = right - kMarginH - kSpacing - nameAdvance;
    const int room = qMax(valueAdvance, qMin(reserveAdvance, afterName));
    g.value = QRect(right - room, top, room, height);
    right -= room + kSpacing;
    g.name = QRect(kMarginH, kNameMarginV, qMax(0, right - kMarginH), qMax(0, size.height() - 2 * kNameMarginV));
    return g;
}

MetricCell::Geometry MetricCell::geometryNow() const
{
    return planGeometry(size(), m_nameAdvance, valueAdvance(), m_reservedAdvance, m_unitAdvance);
}

QStringList MetricCell::nameLines(const QString& name, const QFont& font, int width, int maxLines)
{
    const QFontMetrics fm(font);
    // As eliding measures, which may round a shade wider than the advance.
    const auto fits = [&fm, width](const QString& text) {
        return fm.elidedText(text, Qt::ElideRight, width) == text;
    };
    QStringList lines;
    QString rest = name.trimmed();
    while (lines.size() < maxLines - 1 && !fits(rest)) {
        // The longest start that ends where a line may break (after a word, between CJK
        // characters) and fits; inside a word only when its first word alone is too wide.
        int cut = 0;
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, rest);
        for (int at = breaks.toNextBoundary(); at > 0 && at < rest.size(); at = breaks.toNextBoundary()) {
            if (!fits(rest.left(at).trimmed()))
                break;
            cut = at;
        }
        if (cut == 0) {
            cut = 1;
            while (cut < rest.size() - 1 && fits(rest.left(cut + 1)))
                ++cut;
        }
        lines << rest.left(cut).trimmed();
        rest = rest.mid(cut).trimmed();
    }
    lines << fm.elidedText(rest, Qt::ElideRight, width);
    return lines;
}

int MetricCell::nameLineCapacity(const QFont& nameFont, int tileHeight)
{
    const int lines = (tileHeight - 2 * kNameMarginV) / qMax(1, QFontMetrics(nameFont).lineSpacing());
    return qBound(1, lines, kMaxNameLines);
}

QStringList MetricCell::shownNameLines() const
{
    const QSize room = geometryNow().name.size();
    if (room != m_elidedForSize) {
        m_nameLines = nameLines(m_name, m_fonts->name, room.width(), nameLineCapacity(m_fonts->name, height()));
        m_elidedForSize = room;
    }
    return m_nameLines;
}

QString MetricCell::shownName() const
{
    return shownNameLines().join(QLatin1Char('\n'));
}

QSize MetricCell::sizeHint() const
{
    const int unit = m_unit.isEmpty() ? 0 : m_unitAdvance + kValueUnitSpacing;
    return {2 * kMarginH + m_nameAdvance + kSpacing + qMax(valueAdvance(), m_reservedAdvance) + unit, kTileHeight};
}

QSize MetricCell::minimumSizeHint() const
{
    const int unit = m_unit.isEmpty() ? 0 : m_unitAdvance + kValueUnitSpacing;
    return {2 * kMarginH + kSpacing + qMax(valueAdvance(), m_reservedAdvance) + unit, kTileHeight};
}

void MetricCell::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRect dirty = event->rect();
    p.fillRect(dirty, kBackground);
    const Geometry g = geometryNow();

    // A new value repaints the value's rectangle only; the name is not shaped again.
    if (dirty.intersects(g.name)) {
        p.setFont(m_fonts->name);
        p.setPen(kNameColour);
        const QStringList lines = shownNameLines();
        const int lineHeight = m_fonts->nameMetrics.lineSpacing();
        int y = g.name.top() + (g.name.height() - int(lines.size()) * lineHeight) / 2;
        for (const QString& line : lines) {
            p.drawText(QRect(g.name.left(), y, g.name.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight;
        }
    }

    p.setPen(m_stale ? kStaleColour : kValueColour);
    drawValue(p, g.value);

    if (!m_unit.isEmpty() && dirty.intersects(g.unit)) {
        p.setFont(m_fonts->unit);
        p.setPen(kUnitColour);
        // Bottom of the unit on the value's baseline, as the theme's margin puts it.
        const QFontMetrics& vm = m_fonts->valueMetrics;
        const int baseline = g.value.top() + (g.value.height() + vm.ascent() - vm.descent()) / 2;
        p.drawText(QPoint(g.unit.left(), baseline), m_unit);
    }
}

void MetricCell::drawValue(QPainter& p, const QRect& place) const
{
    const Fonts& f = *m_fonts;
    const int n = int(m_valueText.size());
    bool fromTable = f.hasGlyphs && n > 0;
    for (int i = 0; fromTable && i < n; ++i) {
        const ushort c = m_valueText.at(i).unicode();
        fromTable = c < 128 && f.inTable[c];
    }
    if (!fromTable) {
        p.setFont(f.value);
        p.drawText(place, Qt::AlignRight | Qt::AlignVCenter, m_valueText);
        return;
    }
    QVarLengthArray<quint32, 32> glyphs(n);
    QVarLengthArray<QPointF, 32> positions(n);
    qreal x = 0;
    for (int i = 0; i < n; ++i) {
        const ushort c = m_valueText.at(i).unicode();
        glyphs[i] = f.glyphOf[c];
        positions[i] = QPointF(x, 0);
        x += f.advanceOf[c];
    }
    // Where Qt's right-aligned, vertically centred text stands: the line's top on Qt's
    // 1/64 pixel grid (cut, as Qt converts), the text ending at the right edge.
    const qreal centred = place.top() + (place.height() - f.lineHeight) / 2;
    const qreal top = std::trunc(centred * 64) / 64;
    const QPointF origin(place.left() + place.width() - x, top + f.lineAscent);
    // Qt clips the text to its rectangle when the text does not fit in it.
    const QRectF bounds(origin.x(), centred, x, f.lineHeight);
    const bool clip = !QRectF(place).contains(bounds);
    if (clip) {
        p.save();
        p.setClipRect(place, Qt::IntersectClip);
    }
    QGlyphRun run;
    run.setRawFont(f.raw);
    run.setRawData(glyphs.constData(), positions.constData(), n);
    p.drawGlyphRun(origin, run);
    if (clip)
        p.restore();
}

void MetricCell::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        refreshMetrics();
        updateGeometry();
    }
}

