#pragma once

#include <QWidget>

class FrameLogModel;
class QCheckBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

// The communication log live, for the frames dock of the main window: time, direction,
// frame and reason of every line, with an error-only filter, pause, copy and save. The
// owner feeds it only while it is open.
//
// Object names: "framesView", "errorsOnlyBox", "pauseBtn", "copyBtn", "saveBtn",
// "clearFramesBtn", "framesNote", "framesSettle".
class FramesPane : public QWidget
{
    Q_OBJECT
public:
    explicit FramesPane(QWidget* parent = nullptr);

    // A log line as a link emitted it, stamped with the time of arrival.
    void appendLogText(const QString& text);
    void appendLogText(int msecsOfDay, const QString& text);

    // The link's wait for late replies after an unanswered request, as it has learnt it.
    void setSettleTime(int ms);

    FrameLogModel* model() const { return m_model; }
    // The lines shown now (after the filter), as the log file has them.
    QStringList shownLines() const;

private:
    void onErrorsOnlyToggled(bool on);
    void onPauseToggled(bool on);
    void onCopy();
    void onSave();
    void onClear();
    void updateNote();

    FrameLogModel* m_model = nullptr;
    QSortFilterProxyModel* m_filter = nullptr;
    QTableView* m_view = nullptr;
    QCheckBox* m_errorsOnly = nullptr;
    QPushButton* m_pause = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_settle = nullptr;
};
