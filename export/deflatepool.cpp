/*
 * Worker threads compress queued pieces in parallel while the queue keeps them in the order of
 * submission. submit() adds a job, a worker claims the first one not started, and takeNext() waits
 * for the front job even if later ones finish sooner. The queue and the job flags are guarded by
 * m_mutex; the compression itself runs unlocked.
 */
#include "deflatepool.h"

#include <zlib.h>

namespace {

constexpr int kRawDeflateWindowBits = -15;   // no zlib header: ZIP entries carry raw deflate
constexpr int kMemLevel = 9;
constexpr uInt kFlushMarkerRoom = 64;   // the empty stored block of a flush, and spare

// One piece deflated by a stream reset for it: the pieces share nothing.
void deflatePiece(z_stream *z, const QByteArray &input, bool last, DeflatePool::Piece *piece)
{
    piece->inputSize = input.size();
    piece->crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(input.constData()), uInt(input.size())));
    if (deflateReset(z) != Z_OK)
        return;
    // Sized for the worst case, so that a single deflate() call can consume the whole piece.
    piece->output.resize(int(deflateBound(z, uLong(input.size())) + kFlushMarkerRoom));
    z->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    z->avail_in = uInt(input.size());
    z->next_out = reinterpret_cast<Bytef *>(piece->output.data());
    z->avail_out = uInt(piece->output.size());
    const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
    const int rc = deflate(z, flush);
    // A flush that fills the output exactly may be incomplete, so a piece that is not the last
    // must leave space over. The last one must reach the end of the stream.
    piece->ok = z->avail_in == 0 && (last ? rc == Z_STREAM_END : rc == Z_OK && z->avail_out > 0);
    // total_out restarts at 0 with deflateReset, so it is the length of this piece alone.
    piece->output.resize(int(z->total_out));
}

} // namespace

DeflatePool::DeflatePool(int threads, int level) : m_level(level)
{
    for (int i = 0; i < qMax(1, threads); ++i)
        m_workers.emplace_back([this] { work(); });
}

DeflatePool::~DeflatePool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Jobs not yet started are abandoned; a worker busy with one finishes it before it is
        // joined.
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_workers)
        t.join();
}

void DeflatePool::submit(QByteArray input, bool last)
{
    auto job = std::make_shared<Job>();
    job->input = std::move(input);
    job->last = last;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

bool DeflatePool::takeNext(Piece *piece)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_jobs.empty())
        return false;
    std::shared_ptr<Job> job = m_jobs.front();
    // The job stays at the front during the wait and is popped afterwards, so only one thread may
    // take results.
    m_done.wait(lock, [&job] { return job->done; });
    m_jobs.pop_front();
    *piece = std::move(job->piece);
    return true;
}

int DeflatePool::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts jobs waiting, running and finished until they are taken, which lets a caller limit
    // how much is held in memory.
    return int(m_jobs.size());
}

void DeflatePool::work()
{
    z_stream z = {};
    const bool ready = deflateInit2(&z, m_level, Z_DEFLATED, kRawDeflateWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        std::shared_ptr<Job> job;
        m_wake.wait(lock, [this, &job] {
            if (m_stopping)
                return true;
            for (const std::shared_ptr<Job> &j : m_jobs) {
                if (!j->started) {
                    job = j;
                    return true;
                }
            }
            return false;
        });
        if (!job)
            break;
        job->started = true;
        lock.unlock();
        Piece piece;
        // Without a usable stream the job is still marked done, with ok false, so that takeNext()
        // does not wait forever.
        if (ready)
            deflatePiece(&z, job->input, job->last, &piece);
        // Frees the input now, as the result may wait long for its turn. No lock is needed: a
        // started job's input belongs to its worker.
        job->input = QByteArray();
        lock.lock();
        job->piece = std::move(piece);
        job->done = true;
        m_done.notify_all();
    }
    if (ready)
        deflateEnd(&z);
}
