#pragma once

#include "recordlayout.h"
#include "recordtable.h"

#include <QStringList>
#include <QVector>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class RecordGrid;

// The stored-record page. Owns no link: it emits requests and the main window drives
// it back through the operations below. It holds every record of the last read; the
// records without measurement data are counted but not listed.
//
// Object names (for tests): "recUnitBox0".."recUnitBox3", "recViewCombo",
// "recHarmonicsBox", "primaryBtn" (read), "recContinueBtn", "recCancelBtn", "recClearTableBtn",
// "recExportBtn", "recSwitchLabel", "recStartBtn", "recStopBtn", "recEraseBtn",
// "recProgress", "recStatusLabel", "recSummaryLabel", "recNoticeLabel", "recTable".
class RecordPanel : public QWidget
{
    Q_OBJECT
public:
    explicit RecordPanel(QWidget* parent = nullptr);
    ~RecordPanel() override;

    void setRecordLayout(bool supported, int pageCount, int recordsPerPage);
    void beginRead(const QVector<RecordField>& fields);
    void setBusy(bool busy);
    void setProgress(int done, int total);
    void setStatus(const QString& text);
    void setSwitchState(int state);
    int switchState() const;
    // index: the record's place on its page (0-based), -1 when not known.
    void addRecord(int page, int sequence, const QVector<double>& values, RecordStatus status, int index = -1);
    // A read that ended early can be continued: the "继续读取" button shows.
    void setResumable(bool resumable);
    void finishBatch();
    void clearTable();
    int recordCount() const;
    // Records held that no export has written since they were read.
    bool hasUnexported() const { return m_records.size() > 0 && !m_exported; }
    void markExported() { m_exported = true; }
    QStringList exportHeaders() const;
    QVector<QStringList> exportRows() const;
    // The export's rows one at a time, without building the whole table first.
    int exportRowCount() const;
    QStringList exportRow(int index) const;
    void saveRecordSettings();
    void loadRecordSettings();

    // The status counters: held records with status 1, -1, 2 and 0.
    int countOf(RecordStatus status) const;
    int heldPage(int index) const { return m_records.page(index); }
    int heldSequence(int index) const { return m_records.sequence(index); }
    int heldIndex(int index) const { return m_records.indexOnPage(index); }
    RecordStatus heldStatus(int index) const { return m_records.status(index); }
    QVector<double> heldValues(int index) const
    {
        return index >= 0 && index < m_records.size() ? m_records.values(index) : QVector<double>();
    }
    const QVector<RecordField>& fields() const { return m_records.fields(); }
    const RecordTable& records() const { return m_records; }

    // Texts of the check results; failures contain one of the amber words.
    static bool isFailureText(const QString& text);

signals:
    void readRequested(bool includeHarmonics);
    void cancelRequested();
    void continueRequested();
    void exportRequested();
    void clearRequested();
    void recordControlRequested(int action);
    // Every text passed to setStatus, as it is shown; for watchers such as tests.
    void statusShown(const QString& text);

private slots:
    void onReadClicked();
    void onViewChanged();

private:
    int switchLabelWidth();
    void updateControls();
    void rebuildColumns();
    void updateSummary();
    void updateNotice();
    void setStatusStyle(const QString& text);
    QStringList visibleUnits() const;

    QVector<QCheckBox*> m_unitBoxes;
    QVector<bool> m_unitPresent;
    QVector<bool> m_untickedAbsent;   // unticked by beginRead because the unit was absent
    bool m_busy = false;
    QComboBox* m_viewBox = nullptr;
    QCheckBox* m_harmonicsBox = nullptr;
    QPushButton* m_readBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
    QPushButton* m_clearTableBtn = nullptr;
    QPushButton* m_exportBtn = nullptr;
    QLabel* m_switchLabel = nullptr;
    QPushButton* m_startBtn = nullptr;
    QPushButton* m_stopBtn = nullptr;
    QPushButton* m_eraseBtn = nullptr;
    int m_switchState = -1;
    QString m_readToolTip;
    QProgressBar* m_progress = nullptr;
    int m_progressTotal = 0;   // what the bar shows
    int m_progressShown = 0;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QLabel* m_noticeLabel = nullptr;
    QTableWidget* m_table = nullptr;
    RecordTable m_records;
    std::unique_ptr<RecordGrid> m_grid;
    QPushButton* m_continueBtn = nullptr;
    bool m_resumable = false;
    bool m_exported = false;
    bool m_supported = false;
    int m_pageCount = 0;
    int m_recordsPerPage = 0;
};
