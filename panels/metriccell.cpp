#include "metriccell.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QRawFont>

namespace {
constexpr int kMarginH = 10;
constexpr int kMarginV = 6;
constexpr int kSpacing = 6;
constexpr int kValueUnitSpacing = 2;
constexpr int kUnitMarginBottom = 1;
constexpr int kTileHeight = 50;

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
    QFontMetricsF valueMetricsF;
    bool valueFixedPitch = false;
    int reservedAdvance = 0;
    // In a fixed-pitch font a value's advance follows from its length: shaped once per length.
    QHash<int, int> advanceByLength;
    // The glyphs of the characters of a number, looked up once: a value then needs no
    // shaping on its repaints. Empty when the font lacks one of them.
    QRawFont valueRaw;
    QHash<QChar, QPair<quint32, qreal>> numberGlyphs;

    Fonts(const QFont& n, const QFont& v, const QFont& u)
        : name(n), value(v), unit(u), nameMetrics(n), valueMetrics(v), unitMetrics(u), valueMetricsF(v),
          valueFixedPitch(QFontInfo(v).fixedPitch()), reservedAdvance(reservedValueAdvance(v))
    {
        if (!valueFixedPitch)
            return;
        valueRaw = QRawFont::fromFont(v);
        const QString chars = QString::fromLatin1(kNumberChars);
        const QVector<quint32> glyphs = valueRaw.isValid() ? valueRaw.glyphIndexesForString(chars) : QVector<quint32>();
        if (glyphs.size() != chars.size() || glyphs.contains(0))
            return;
        const QVector<QPointF> advances = valueRaw.advancesForGlyphIndexes(glyphs);
        for (int i = 0; i < chars.size(); ++i)
            numberGlyphs.insert(chars.at(i), qMakePair(glyphs.at(i), advances.at(i).x()));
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
    : QWidget(parent), m_valueMetrics(font()), m_name(name), m_unit(unit), m_valueText(QStringLiteral("--"))
{
    setObjectName(QStringLiteral("metricCell"));
    // Painted whole by paintEvent: the table below need not repaint with it.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The full name wherever the tile has to elide it.
    setToolTip(name);
    // The fonts are worked out when first needed: by then the tile usually has the style
    // sheet's font, and the default one is never resolved for it.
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

void MetricCell::ensureMetrics() const
{
    if (!m_fonts)
        refreshMetrics();
}

void MetricCell::refreshMetrics() const
{
    m_fonts = Fonts::forTile(*this);
    m_nameFont = m_fonts->name;
    m_valueFont = m_fonts->value;
    m_unitFont = m_fonts->unit;
    m_valueMetrics = m_fonts->valueMetrics;
    m_reservedAdvance = m_fonts->reservedAdvance;
    m_unitAdvance = m_unit.isEmpty() ? 0 : m_fonts->unitMetrics.horizontalAdvance(m_unit);
    m_valueAdvance = qMax(textAdvance(m_valueText), m_reservedAdvance);
    m_valueMeasured = true;
    m_elidedForWidth = -1;
}

int MetricCell::textAdvance(const QString& text) const
{
    if (!m_fonts->valueFixedPitch)
        return m_valueMetrics.horizontalAdvance(text);
    for (const QChar c : text) {
        // Only the characters of formatted numbers are sure to come from the one font.
        if (c.unicode() > 0x7F || !(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-')
                                    || c == QLatin1Char('+') || c == QLatin1Char('e')))
            return m_valueMetrics.horizontalAdvance(text);
    }
    QHash<int, int>& byLength = m_fonts->advanceByLength;
    auto it = byLength.constFind(int(text.size()));
    if (it == byLength.constEnd())
        it = byLength.insert(int(text.size()), m_valueMetrics.horizontalAdvance(text));
    return it.value();
}

bool MetricCell::measureValue() const
{
    ensureMetrics();
    if (m_valueMeasured)
        return false;
    m_valueMeasured = true;
    const int advance = qMax(textAdvance(m_valueText), m_reservedAdvance);
    if (advance == m_valueAdvance)
        return false;
    m_valueAdvance = advance;
    m_elidedForWidth = -1;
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
    if (measureValue()) {
        // A longer text than reserved moves the name's end: repaint the whole tile.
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

MetricCell::Geometry MetricCell::planGeometry(const QSize& size, int valueAdvance, int unitAdvance)
{
    Geometry g;
    const int top = kMarginV;
    const int height = qMax(0, size.height() - 2 * kMarginV);
    int right = size.width() - kMarginH;
    g.unit = QRect(right - unitAdvance, top, unitAdvance, qMax(0, height - kUnitMarginBottom));
    if (unitAdvance > 0)
        right -= unitAdvance + kValueUnitSpacing;
    g.value = QRect(right - valueAdvance, top, valueAdvance, height);
    right -= valueAdvance + kSpacing;
    g.name = QRect(kMarginH, top, qMax(0, right - kMarginH), height);
    return g;
}

MetricCell::Geometry MetricCell::geometryNow() const
{
    ensureMetrics();
    return planGeometry(size(), valueAdvance(), m_unitAdvance);
}

QString MetricCell::shownName() const
{
    const int width = geometryNow().name.width();
    if (width != m_elidedForWidth) {
        m_elidedName = m_fonts->nameMetrics.elidedText(m_name, Qt::ElideRight, width);
        m_elidedForWidth = width;
    }
    return m_elidedName;
}

QSize MetricCell::sizeHint() const
{
    ensureMetrics();
    const int unit = m_unit.isEmpty() ? 0 : m_unitAdvance + kValueUnitSpacing;
    const int name = m_fonts->nameMetrics.horizontalAdvance(m_name);
    return {2 * kMarginH + name + kSpacing + valueAdvance() + unit, kTileHeight};
}

QSize MetricCell::minimumSizeHint() const
{
    ensureMetrics();
    const int unit = m_unit.isEmpty() ? 0 : m_unitAdvance + kValueUnitSpacing;
    return {2 * kMarginH + kSpacing + valueAdvance() + unit, kTileHeight};
}

void MetricCell::paintEvent(QPaintEvent* event)
{
    ensureMetrics();
    QPainter p(this);
    const QRect dirty = event->rect();
    p.fillRect(dirty, kBackground);
    const Geometry g = geometryNow();

    // A new value repaints the value's rectangle only; the name is not shaped again.
    if (dirty.intersects(g.name)) {
        p.setFont(m_nameFont);
        p.setPen(kNameColour);
        p.drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter, shownName());
    }

    p.setFont(m_valueFont);
    p.setPen(m_stale ? kStaleColour : kValueColour);
    // Placed where Qt's right-aligned, centred text would be, without the text layout
    // that was most of a value's repaint.
    const QFontMetricsF& metrics = m_fonts->valueMetricsF;
    const qreal valueTop = g.value.top() + (g.value.height() - metrics.ascent() - metrics.descent()) / 2;
    if (!drawNumberGlyphs(p, QPointF(g.value.right() + 1, valueTop + metrics.ascent())))
        p.drawText(QPointF(g.value.right() + 1 - metrics.horizontalAdvance(m_valueText), valueTop + metrics.ascent()),
                   m_valueText);

    if (!m_unit.isEmpty() && dirty.intersects(g.unit)) {
        p.setFont(m_unitFont);
        p.setPen(kUnitColour);
        // Bottom of the unit on the value's baseline, as the theme's margin puts it.
        const int baseline =
            g.value.top() + (g.value.height() + m_valueMetrics.ascent() - m_valueMetrics.descent()) / 2;
        p.drawText(QPoint(g.unit.left(), baseline), m_unit);
    }
}

bool MetricCell::drawNumberGlyphs(QPainter& p, const QPointF& rightBaseline) const
{
    const QHash<QChar, QPair<quint32, qreal>>& table = m_fonts->numberGlyphs;
    if (table.isEmpty())
        return false;
    QVector<quint32> glyphs;
    QVector<QPointF> positions;
    glyphs.reserve(int(m_valueText.size()));
    positions.reserve(int(m_valueText.size()));
    qreal x = 0;
    for (const QChar c : m_valueText) {
        const auto it = table.constFind(c);
        if (it == table.constEnd())
            return false;
        glyphs.append(it->first);
        positions.append(QPointF(x, 0));
        x += it->second;
    }
    QGlyphRun run;
    run.setRawFont(m_fonts->valueRaw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    p.drawGlyphRun(QPointF(rightBaseline.x() - x, rightBaseline.y()), run);
    return true;
}

void MetricCell::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        if (m_fonts)
            refreshMetrics();
        updateGeometry();
    }
}

