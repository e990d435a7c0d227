#pragma once

#include "deviceprofile.h"
#include "harmonicdecode.h"
#include "harmonicworkbook.h"
#include "procedure.h"

#include <QHash>
#include <QStringList>
#include <QVector>

// The harmonic and waveform read of one measuring unit: lock, summary, ratios, wave
// control, waveform chunks, release. The release always goes out before anything else
// uses the link, also when the read fails or is cancelled; a link lost while locked
// leaves the release to the next connect.
class HarmonicRead : public Procedure
{
    Q_OBJECT
public:
    explicit HarmonicRead(MeterSession* session);

    // Starts a read of the unit (an invalid index reads the first). Returns false when
    // it did not start (no link, no harmonics, self-check, refused); a start during the
    // connect sequence runs once that is done.
    bool start(int unit);
    // Ends a running read as cancelled: what is still queued of it goes, the release is
    // written, and the page shows what arrived (a waveform only when it arrived whole).
    void cancel();
    void abandon() override;

    const QStringList& headers() const { return m_headers; }
    const QVector<QStringList>& rows() const { return m_rows; }
    const QVector<float>& voltageRatios() const { return m_voltageRatios; }
    const QVector<float>& currentRatios() const { return m_currentRatios; }
    const QHash<QString, QString>& info() const { return m_info; }
    const QVector<float>& voltageWave() const { return m_voltageWave; }
    const QVector<float>& currentWave() const { return m_currentWave; }
    // What of the last read failed: one text per block, chunk or command, with the reason
    // ("电流谐波: 响应超时"); empty when every request was answered.
    const QStringList& failures() const { return m_failures; }
    // Everything of the last read as its workbook writes it (the read status when
    // something failed).
    HarmonicResult result() const;
    // The outcome in words: "读取完成(50 次)", "部分失败: …" or "读取失败: …".
    const QString& resultText() const { return m_message; }

signals:
    void wavePointsChanged(int points);
    // Requests of the read answered (or failed) of all it will send, release included.
    void progress(int done, int total);
    // The read ended with these results (also an unsuccessful one).
    void resultReady();

private:
    void queueHarmonicBlocks();
    void startWaveChunks();
    void readNextChunk();
    void finishHarmonicRead();
    // A callback of generation g may still add to the read (not releasing, not cancelled).
    bool reading(int g) const { return current(g) && !m_releasing && !m_cancelled; }
    // One more request of the read settled.
    void stepDone();

    HarmonicLayout m_layout;
    int m_unit = 0;
    QString m_unitLabel;   // "第1单元" for a meter of several units, else empty
    int m_deferredUnit = -1;
    bool m_deferred = false;
    int m_pending = 0;
    int m_chunkPending = 0;
    struct PlannedChunk
    {
        Harmonics::WaveChunk chunk;
        bool voltage = true;
    };
    QVector<PlannedChunk> m_chunks;
    QVector<float> m_voltageRatios;
    QVector<float> m_currentRatios;
    QHash<QString, QString> m_info;
    QVector<float> m_voltageWave;
    QVector<float> m_currentWave;
    float m_waveScaleU = 0;
    float m_waveScaleI = 0;
    float m_waveOffsetU = 0;
    float m_waveOffsetI = 0;
    bool m_releasing = false;
    bool m_cancelled = false;
    int m_steps = 0;
    int m_stepsTotal = 0;
    Outcome m_outcome = Outcome::Done;
    QString m_message;
    QStringList m_failures;
    bool m_voltageWaveFailed = false;
    bool m_currentWaveFailed = false;
    QStringList m_headers;
    QVector<QStringList> m_rows;
};
