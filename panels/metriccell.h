#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QWidget>
#include <memory>

class QPainter;

// One realtime tile: name on the left, value and unit on the right. The tile paints
// its own texts, so a new value repaints the tile and never starts a layout pass; the
// value always gets the width its text needs, the name comes next (on two lines where
// one does not fit), and the width kept free for longer values takes only what is left.
// A name is elided only when two lines do not hold it; the full name is the tool-tip.
class MetricCell : public QWidget
{
    Q_OBJECT
public:
    // Where the three texts go in a tile of the given size.
    struct Geometry
    {
        QRect name;
        QRect value;
        QRect unit;
    };

    MetricCell(const QString& name, const QString& unit, QWidget* parent = nullptr);

    void setValue(const QString& text);
    // A stale value stays shown, in a muted colour, until a new one arrives.
    void setStale(bool stale);

    QString nameText() const { return m_name; }
    QString valueText() const { return m_valueText; }
    QString unitText() const { return m_unit; }
    bool isStale() const { return m_stale; }
    // The name as painted now: its lines joined by a line feed, the last one elided
    // when the tile is too narrow.
    QString shownName() const;
    QStringList shownNameLines() const;
    Geometry geometryNow() const;

    QFont nameFont() const;
    QFont valueFont() const;
    QFont unitFont() const;

    // Value and unit are laid out from the right; the name takes what is left. The value
    // keeps its full advance even when the tile is narrower than the texts; the reserve
    // widens the value's room only as far as the name's one-line advance leaves space.
    static Geometry planGeometry(const QSize& size, int nameAdvance, int valueAdvance, int reserveAdvance,
                                 int unitAdvance);
    // The name broken into at most maxLines lines of the given width, at word boundaries
    // (anywhere inside a word that is wider than a line); the last line elided if the
    // rest does not fit.
    static QStringList nameLines(const QString& name, const QFont& font, int width, int maxLines);
    // How many name lines a tile of this height has room for.
    static int nameLineCapacity(const QFont& nameFont, int tileHeight);
    // Width kept free for the value even when the text is shorter, so that the name does
    // not jump with the number of digits.
    static int reservedValueAdvance(const QFont& valueFont);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Fonts;

    int valueAdvance() const;
    void refreshMetrics();
    // Brings the value's advance up to date with its text; false when it did not change.
    bool measureValue() const;
    int textAdvance(const QString& text) const;
    // The value right-aligned and centred in its place, as Qt's text drawing puts it.
    void drawValue(QPainter& p, const QRect& place) const;

    // Fonts, measures and the number glyphs, shared by every tile of the same base font:
    // worked out once per font change, not per tile or paint.
    std::shared_ptr<Fonts> m_fonts;
    int m_reservedAdvance = 0;
    int m_unitAdvance = 0;
    mutable int m_valueAdvance = 0;
    // A value set while the tile is hidden is measured only when it is shown.
    mutable bool m_valueMeasured = true;
    int m_nameAdvance = 0;
    mutable QSize m_elidedForSize;
    mutable QStringList m_nameLines;

    QString m_name;
    QString m_unit;
    QString m_valueText;
    bool m_stale = false;
};
