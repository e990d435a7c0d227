/*
 * Shows a link's counters in a table of fixed rows that is refreshed on a timer. The constructor
 * builds the rows once, and refresh() fetches a snapshot through the source function and
 * overwrites their texts. Showing the window refreshes it and starts the timer, and hiding it
 * stops the timer, so a closed window no longer polls the link.
 */
#include "linkcountersdialog.h"

#include "catalog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The order must match the values array in refresh(), which fills the rows by position. A name
// added here without a value there compiles and leaves its row blank or shifts the ones after it.
const char* const RowNames[] = {"请求", "应答", "超时", "CRC 错误", "异常应答", "拒收帧", "重发",
                                "往返时间 (最近)", "往返时间 (平均)", "往返时间 (最大)", "迟到应答等待",
                                "最近迟到应答"};
constexpr int RowCount = int(sizeof(RowNames) / sizeof(RowNames[0]));
constexpr int DialogWidth = 340;
} // namespace

// The source and title functions are already called in here, by the final refresh(), so they must
// be ready to run before the dialog is built.
LinkCountersDialog::LinkCountersDialog(Source source, std::function<QString()> title,
                                       std::function<void()> reset, QWidget* parent)
    : QDialog(parent)
    , m_source(std::move(source))
    , m_title(std::move(title))
    , m_reset(std::move(reset))
    , m_timer(new QTimer(this))
{
    setWindowTitle(translate("通讯统计"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_titleLabel = new QLabel;
    m_titleLabel->setObjectName(QStringLiteral("countersTitle"));
    layout->addWidget(m_titleLabel);

    m_table = new QTableWidget(RowCount, 1);
    m_table->setObjectName(QStringLiteral("countersTable"));
    m_table->horizontalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    QStringList names;
    for (const char* n : RowNames)
        names << translate(n);
    m_table->setVerticalHeaderLabels(names);
    // The items are made once here; refresh() and valueTexts() use them without a null check.
    for (int r = 0; r < RowCount; ++r) {
        auto* item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(r, 0, item);
    }
    m_table->resizeRowsToContents();
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the scroll bar off, a row outside the view could not be reached, so the minimum height
    // covers the frame and every row. The horizontal header is hidden and adds nothing.
    int height = 2 * m_table->frameWidth();
    for (int r = 0; r < RowCount; ++r)
        height += m_table->rowHeight(r);
    m_table->setMinimumHeight(height);
    layout->addWidget(m_table, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* resetBtn = new QPushButton(translate("清零"));
    resetBtn->setObjectName(QStringLiteral("resetCountersBtn"));
    connect(resetBtn, &QPushButton::clicked, this, &LinkCountersDialog::onReset);
    buttons->addWidget(resetBtn);
    auto* close = new QPushButton(translate("关闭"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    m_timer->setInterval(kCountersRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &LinkCountersDialog::refresh);
    resize(DialogWidth, sizeHint().height());
    refresh();
}

QString LinkCountersDialog::roundTripText(double ms)
{
    // Rounds to one decimal: 12.34 becomes "12.3 ms".
    return QString::number(ms, 'f', 1) + QStringLiteral(" ms");
}

void LinkCountersDialog::refresh()
{
    // An empty source function gives default counters, and an empty title function a blank title.
    const LinkCounters c = m_source ? m_source() : LinkCounters();
    m_titleLabel->setText(m_title ? m_title() : QString());
    // Until a round trip has been counted its three times read "--", so that no measurement is not
    // taken for 0.0 ms. The late reply is treated likewise while its value is not above zero.
    const QString values[RowCount] = {
        QString::number(c.requests),    QString::number(c.replies),    QString::number(c.timeouts),
        QString::number(c.crcFailures), QString::number(c.exceptions), QString::number(c.rejected),
        QString::number(c.retransmissions),
        c.roundTrips > 0 ? roundTripText(c.lastRoundTripMs) : QStringLiteral("--"),
        c.roundTrips > 0 ? roundTripText(c.meanRoundTripMs()) : QStringLiteral("--"),
        c.roundTrips > 0 ? roundTripText(c.maxRoundTripMs) : QStringLiteral("--"),
        QString::number(c.settleMs) + QStringLiteral(" ms"),
        c.latestLateReplyMs > 0 ? roundTripText(c.latestLateReplyMs) : QStringLiteral("--")};
    for (int r = 0; r < RowCount; ++r)
        m_table->item(r, 0)->setText(values[r]);
}

QStringList LinkCountersDialog::valueTexts() const
{
    QStringList texts;
    for (int r = 0; r < RowCount; ++r)
        texts << m_table->item(r, 0)->text();
    return texts;
}

void LinkCountersDialog::showEvent(QShowEvent* event)
{
    // Refreshes before the timer starts, or the window would open with old numbers and keep them
    // for the first interval.
    refresh();
    m_timer->start();
    QDialog::showEvent(event);
}

void LinkCountersDialog::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QDialog::hideEvent(event);
}

void LinkCountersDialog::onReset()
{
    if (m_reset)
        m_reset();
    // Shows the result of the reset at once rather than at the next timer tick, up to 500 ms
    // later.
    refresh();
}
