#pragma once

#include "journalconfig.h"

#include <QDialog>
#include <QVector>

class QPushButton;
class QTableWidget;
class SampleJournal;

// The journaled runs (start, model, link, rows, state) with export and delete. Not
// modal: sampling goes on while it is open.
//
// Object names: "journalRunsTable", "journalExportBtn", "journalDeleteBtn",
// "journalRefreshBtn".
class JournalRunsDialog : public QDialog
{
    Q_OBJECT
public:
    JournalRunsDialog(SampleJournal* journal, QWidget* parent);

    void refresh();

signals:
    void exportRequested(const JournalRun& run);

private:
    void onExportClicked();
    void onDeleteClicked();
    void onSelectionChanged();
    int selectedRun() const;

    SampleJournal* m_journal;
    QVector<JournalRun> m_runs;
    QTableWidget* m_table = nullptr;
    QPushButton* m_exportBtn = nullptr;
    QPushButton* m_deleteBtn = nullptr;
};
