#include "metriccell.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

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
} // namespace

MetricCell::MetricCell(const QString& name, const QString& unit, QWidget* parent)
    : QWidget(parent), m_valueMetrics(font()), m_name(name), m_unit(unit), m_valueText(QStringLiteral("--"))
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
    m_nameFont = nameFont();
    m_valueFont = valueFont();
    m_unitFont = unitFont();
    m_valueMetrics = QFontMetrics(m_valueFont);
    m_valueFixedPitch = QFontInfo(m_valueFont).fixedPitch();
    m_advanceByLength.clear();
    m_reservedAdvance = reservedValueAdvance(m_valueFont);
    m_unitAdvance = m_unit.isEmpty() ? 0 : QFontMetrics(m_unitFont).horizontalAdvance(m_unit);
    m_valueAdvance = m_valueMetrics.horizontalAdvance(m_valueText);
    m_valueMeasured = true;
    m_nameAdvance = QFontMetrics(m_nameFont).horizontalAdvance(m_name);
    m_elidedForSize = QSize();
}

int MetricCell::textAdvance(const QString& text) const
{
    if (!m_valueFixedPitch)
        return m_valueMetrics.horizontalAdvance(text);
    for (const QChar c : text) {
        // Only the characters of formatted numbers are sure to come from the one font.
        if (c.unicode() > 0x7F || !(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-')
                                    || c == QLatin1Char('+') || c == QLatin1Char('e')))
            return m_valueMetrics.horizontalAdvance(text);
    }
    auto it = m_advanceByLength.constFind(int(text.size()));
    if (it == m_advanceByLength.constEnd())
        it = m_advanceByLength.insert(int(text.size()), m_valueMetrics.horizontalAdvance(text));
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
        m_nameLines = nameLines(m_name, m_nameFont, room.width(), nameLineCapacity(m_nameFont, height()));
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
        p.setFont(m_nameFont);
        p.setPen(kNameColour);
        const QStringList lines = shownNameLines();
        const int lineHeight = QFontMetrics(m_nameFont).lineSpacing();
        int y = g.name.top() + (g.name.height() - int(lines.size()) * lineHeight) / 2;
        for (const QString& line : lines) {
            p.drawText(QRect(g.name.left(), y, g.name.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight;
        }
    }

    p.setFont(m_valueFont);
    p.setPen(m_stale ? kStaleColour : kValueColour);
    p.drawText(g.value, Qt::AlignRight | Qt::AlignVCenter, m_valueText);

    if (!m_unit.isEmpty() && dirty.intersects(g.unit)) {
        p.setFont(m_unitFont);
        p.setPen(kUnitColour);
        // Bottom of the unit on the value's baseline, as the theme's margin puts it.
        const int baseline =
            g.value.top() + (g.value.height() + m_valueMetrics.ascent() - m_valueMetrics.descent()) / 2;
        p.drawText(QPoint(g.unit.left(), baseline), m_unit);
    }
}

void MetricCell::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        refreshMetrics();
        updateGeometry();
    }
}

