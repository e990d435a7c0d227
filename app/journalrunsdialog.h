#pragma once

#include "journalconfig.h"

#include <QDialog>
#include <QVector>

class QLabel;
class QPushButton;
class QTableWidget;
class SampleJournal;

// The journaled runs (start, model, link, rows, state, test info) with export and delete. Not
// modal: sampling goes on while it is open.
//
// The list is read on the journal's thread: while it loads the dialog says "读取中" and
// stays usable; a store that cannot be read is said in words.
//
// Object names: "journalRunsTable", "journalExportBtn", "journalDeleteBtn",
// "journalRefreshBtn", "journalRunsState" (the loading or failure line).
class JournalRunsDialog : public QDialog
{
    Q_OBJECT
public:
    JournalRunsDialog(SampleJournal* journal, QWidget* parent);

    void refresh();
    bool isLoading() const { return m_loading; }

signals:
    void exportRequested(const JournalRun& run);

private:
    void onExportClicked();
    void onDeleteClicked();
    void onSelectionChanged();
    void showRuns(const QVector<JournalRun>& runs, bool ok, const QString& error);
    int selectedRun() const;

    SampleJournal* m_journal;
    QVector<JournalRun> m_runs;
    QTableWidget* m_table = nullptr;
    QPushButton* m_exportBtn = nullptr;
    QPushButton* m_deleteBtn = nullptr;
    QLabel* m_state = nullptr;
    bool m_loading = false;
    int m_generation = 0;   // an answer to an earlier refresh is not shown
};
