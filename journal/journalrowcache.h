#pragma once

#include "journalconfig.h"

#include <QString>
#include <QVector>
#include <memory>

class JournalReader;

// A window onto one run's stored rows: the rows near those last asked for are held,
// read a page at a time, so that a table scrolling through millions of rows holds a
// few thousand of them whatever the run's length.
class JournalRowCache
{
public:
    static constexpr int PageRows = 128;
    static constexpr int Pages = 12;

    JournalRowCache() = default;
    JournalRowCache(std::shared_ptr<JournalReader> reader, qint64 runId, qint64 firstSeq);

    bool isValid() const { return bool(m_reader); }
    JournalReader* reader() const { return m_reader.get(); }
    qint64 runId() const { return m_runId; }
    qint64 firstSeq() const { return m_firstSeq; }

    // Row `index` counted from firstSeq; nullptr when it cannot be read (error() says
    // why). The row stays valid until the next call.
    const JournalRow* row(qint64 index);
    QString error() const { return m_error; }
    void clear() { m_pages.clear(); }

private:
    struct Page
    {
        qint64 first = 0;
        quint64 used = 0;
        QVector<JournalRow> rows;
    };

    std::shared_ptr<JournalReader> m_reader;
    qint64 m_runId = -1;
    qint64 m_firstSeq = 0;
    QVector<Page> m_pages;
    quint64 m_clock = 0;
    QString m_error;
};
