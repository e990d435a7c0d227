#pragma once

#include <QHeaderView>

class QTableView;

// A horizontal table header whose titles wrap onto further lines at word boundaries
// instead of being cut: the header grows to the tallest title at the columns' widths.
class WrappingHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit WrappingHeader(QWidget* parent = nullptr);

    // Gives the table a wrapping header in place of its own; settings of the old header
    // do not carry over, so call it before setting section modes.
    static WrappingHeader* install(QTableView* table);

    // Height of the title of a section at the given width, padding included.
    int sectionHeightAt(int logicalIndex, int width) const;

    QSize sizeHint() const override;
    void setModel(QAbstractItemModel* model) override;

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
    void changeEvent(QEvent* event) override;

private:
    // A section's height as last measured: the table asks for the header's size on every
    // row it adds, and laying out every title again cost more than the rows.
    struct Measured
    {
        int width = -1;
        QString text;
        bool sortMark = false;
        QSize oneLine;
        int height = 0;
    };

    void onSectionsChanged();
    int tallestSection() const;
    const Measured& measured(int logicalIndex) const;
    int wrappedHeight(const QSize& oneLine, const QString& text, int width) const;

    mutable QVector<Measured> m_measured;

    int m_announcedHeight = -1;
    bool m_announcePending = false;
};
