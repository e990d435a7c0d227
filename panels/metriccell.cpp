#include "metriccell.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
constexpr int kMarginH = 10;
constexpr int kMarginV = 6;
constexpr int kSpacing = 6;
constexpr int kValueUnitSpacing = 2;
} // namespace

MetricCell::MetricCell(const QString& name, const QString& unit, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("metricCell"));
    // A plain QWidget subclass paints no style-sheet background without this.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("background:#FFFFFF;"));

    auto* nameLabel = new QLabel(name, this);
    nameLabel->setObjectName(QStringLiteral("metricName"));
    nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* valueBox = new QWidget(this);
    m_value = new QLabel(QStringLiteral("--"), valueBox);
    m_value->setObjectName(QStringLiteral("metricValue"));
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* unitLabel = new QLabel(unit, valueBox);
    unitLabel->setObjectName(QStringLiteral("metricUnit"));
    unitLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);

    auto* valueLayout = new QHBoxLayout(valueBox);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    valueLayout->setSpacing(kValueUnitSpacing);
    valueLayout->addStretch(1);
    valueLayout->addWidget(m_value, 0, Qt::AlignVCenter);
    valueLayout->addWidget(unitLabel, 0, Qt::AlignVCenter);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kMarginH, kMarginV, kMarginH, kMarginV);
    layout->setSpacing(kSpacing);
    layout->addWidget(nameLabel, 1, Qt::AlignVCenter);
    layout->addWidget(valueBox, 1, Qt::AlignVCenter);
}

void MetricCell::setValue(const QString& text)
{
    m_value->setText(text);
}
