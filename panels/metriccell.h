#pragma once

#include <QWidget>

class QLabel;

// One realtime tile: name on the left, value and unit on the right.
class MetricCell : public QWidget
{
    Q_OBJECT
public:
    MetricCell(const QString& name, const QString& unit, QWidget* parent = nullptr);

    void setValue(const QString& text);

private:
    QLabel* m_value = nullptr;
};
