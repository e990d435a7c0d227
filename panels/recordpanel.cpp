#include "recordpanel.h"

RecordPanel::RecordPanel(QWidget* parent) : QWidget(parent) {}

void RecordPanel::setRecordLayout(bool supported, int pageCount, int recordsPerPage)
{
    Q_UNUSED(supported);
    Q_UNUSED(pageCount);
    Q_UNUSED(recordsPerPage);
}

void RecordPanel::beginRead(const QVector<RecordField>& fields)
{
    Q_UNUSED(fields);
    m_recordCount = 0;
}

void RecordPanel::setBusy(bool busy)
{
    Q_UNUSED(busy);
}

void RecordPanel::setProgress(int done, int total)
{
    Q_UNUSED(done);
    Q_UNUSED(total);
}

void RecordPanel::setStatus(const QString& text)
{
    Q_UNUSED(text);
}

void RecordPanel::setSwitchState(int state)
{
    m_switchState = state;
}

int RecordPanel::switchState() const
{
    return m_switchState;
}

void RecordPanel::addRecord(int page, int sequence, const QVector<double>& values,
                            RecordStatus status)
{
    Q_UNUSED(page);
    Q_UNUSED(sequence);
    Q_UNUSED(values);
    Q_UNUSED(status);
    ++m_recordCount;
}

void RecordPanel::finishBatch() {}

void RecordPanel::clearTable()
{
    m_recordCount = 0;
}

int RecordPanel::recordCount() const
{
    return m_recordCount;
}

QStringList RecordPanel::exportHeaders() const
{
    return {};
}

QVector<QStringList> RecordPanel::exportRows() const
{
    return {};
}

void RecordPanel::saveRecordSettings() {}

void RecordPanel::loadRecordSettings() {}
