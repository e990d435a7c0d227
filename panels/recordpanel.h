#pragma once

#include "recordlayout.h"

#include <QStringList>
#include <QVector>
#include <QWidget>

// The stored-record page. Owns no link: it emits requests and the main window drives
// it back through the operations below.
class RecordPanel : public QWidget
{
    Q_OBJECT
public:
    explicit RecordPanel(QWidget* parent = nullptr);

    void setRecordLayout(bool supported, int pageCount, int recordsPerPage);
    void beginRead(const QVector<RecordField>& fields);
    void setBusy(bool busy);
    void setProgress(int done, int total);
    void setStatus(const QString& text);
    void setSwitchState(int state);
    int switchState() const;
    void addRecord(int page, int sequence, const QVector<double>& values, RecordStatus status);
    void finishBatch();
    void clearTable();
    int recordCount() const;
    QStringList exportHeaders() const;
    QVector<QStringList> exportRows() const;
    void saveRecordSettings();
    void loadRecordSettings();

signals:
    void readRequested(bool includeHarmonics);
    void cancelRequested();
    void exportRequested();
    void clearRequested();
    void recordControlRequested(int action);

private:
    int m_switchState = -1;
    int m_recordCount = 0;
};
