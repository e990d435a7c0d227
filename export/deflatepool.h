#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Deflates pieces of one stream on worker threads, each piece on its own: every
// piece but the last ends with a full flush (on a byte boundary, nothing carried
// over), the last with the final block, so that the outputs joined in order are
// one valid deflate stream — the way parallel gzip tools split their work. Each
// result also carries the CRC-32 of its input. Results are taken in the order
// the pieces were given.
class DeflatePool
{
public:
    struct Piece
    {
        QByteArray output;
        quint32 crc = 0;
        qint64 inputSize = 0;
        bool ok = false;
    };

    DeflatePool(int threads, int level);
    ~DeflatePool();
    DeflatePool(const DeflatePool &) = delete;
    DeflatePool &operator=(const DeflatePool &) = delete;

    void submit(QByteArray input, bool last);
    // The oldest piece not yet taken, waiting for it; false when none is pending.
    bool takeNext(Piece *piece);
    int pending() const;
    int threads() const { return int(m_workers.size()); }

private:
    struct Job
    {
        QByteArray input;
        bool last = false;
        bool started = false;
        bool done = false;
        Piece piece;
    };

    void work();

    const int m_level;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;   // a job to start, or the end
    std::condition_variable m_done;   // a job finished
    std::deque<std::shared_ptr<Job>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};
