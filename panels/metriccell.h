#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QWidget>
#include <memory>

// One realtime tile: name on the left, value and unit on the right. The tile paints
// its own texts, so a new value repaints the tile and never starts a layout pass; the
// value always gets the width it needs, and the name gives way (elided, full name as
// tool-tip).
class QPainter;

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
    // The name as painted now (elided when the tile is too narrow).
    QString shownName() const;
    Geometry geometryNow() const;

    QFont nameFont() const;
    QFont valueFont() const;
    QFont unitFont() const;

    // Value and unit are laid out from the right; the name takes what is left. The value
    // keeps its full advance even when the tile is narrower than the texts.
    static Geometry planGeometry(const QSize& size, int valueAdvance, int unitAdvance);
    // Width kept free for the value even when the text is shorter, so that the name does
    // not jump with the number of digits.
    static int reservedValueAdvance(const QFont& valueFont);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int valueAdvance() const;
    void ensureMetrics() const;
    void refreshMetrics() const;
    // Brings the value's advance up to date with its text; false when it did not change.
    bool measureValue() const;
    int textAdvance(const QString& text) const;
    // The value's glyphs from the shared table, ending at the point given; false when a
    // character is not in it.
    bool drawNumberGlyphs(QPainter& p, const QPointF& rightBaseline) const;

    // Fonts and advances are worked out once per base font, not per tile or paint.
    struct Fonts;
    mutable std::shared_ptr<Fonts> m_fonts;
    mutable QFont m_nameFont;
    mutable QFont m_valueFont;
    mutable QFont m_unitFont;
    mutable QFontMetrics m_valueMetrics;
    mutable int m_reservedAdvance = 0;
    mutable int m_unitAdvance = 0;
    mutable int m_valueAdvance = 0;
    // A value set while the tile is hidden is measured only when it is shown.
    mutable bool m_valueMeasured = true;
    mutable int m_elidedForWidth = -1;
    mutable QString m_elidedName;

    QString m_name;
    QString m_unit;
    QString m_valueText;
    bool m_stale = false;
};
