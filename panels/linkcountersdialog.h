#pragma once

#include "linkcounters.h"

#include <QDialog>
#include <functional>

class QLabel;
class QTableWidget;
class QTimer;

// How often the open counters window reads the link again.
constexpr int kCountersRefreshMs = 500;

// A small window with the counters of the main window's link since it was opened. It
// reads them through a function while it is shown and asks for a reset through another;
// it never holds the link. Not modal: the program goes on while it is open.
//
// Object names: "countersTable", "countersTitle", "resetCountersBtn".
class LinkCountersDialog : public QDialog
{
    Q_OBJECT
public:
    using Source = std::function<LinkCounters()>;

    LinkCountersDialog(Source source, std::function<QString()> title, std::function<void()> reset,
                       QWidget* parent = nullptr);

    // Reads the counters now.
    void refresh();
    // The text of each row's value, in row order: what the window shows.
    QStringList valueTexts() const;

    static QString roundTripText(double ms);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void onReset();

    Source m_source;
    std::function<QString()> m_title;
    std::function<void()> m_reset;
    QLabel* m_titleLabel = nullptr;
    QTableWidget* m_table = nullptr;
    QTimer* m_timer = nullptr;
};
