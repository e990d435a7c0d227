#pragma once

#include "connecthint.h"
#include "deviceprofile.h"
#include "sessiontimes.h"
#include "transport.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class HarmonicRead;
class ParamAccess;
class Procedure;
class Reconnector;
class RecordControl;
class RecordRead;
class Sampler;
class SerialTransport;
class TcpTransport;
class QTimer;

// The single-meter session: both links, the current profile, the request pipeline, the
// connect sequence (page initialisation, device information, model check, reconnect),
// the link's health, realtime polling, sampling and every procedure that chains
// requests. It knows no widget: it reports through signals, and questions to the
// operator are its user's business.
//
// The session decides who uses the link: at most one exclusive procedure runs (harmonic
// read, record read, record control, read all, write changed); polling and sampling
// pause meanwhile and resume after it. Whatever the link abandons (cancelPending, close)
// is failed here with a reason, so that no chain waits for an answer that cannot come.
class MeterSession : public QObject
{
    Q_OBJECT
public:
    // What the connection label says.
    enum class Health { Disconnected, Connected, NoResponse, Reconnecting };
    Q_ENUM(Health)

    // The waits of the connect sequence. The window keeps the defaults; a tool that knows
    // its link needs no settling (a TCP peer answers as soon as it accepts) may shorten them.
    struct ConnectTiming
    {
        int pageInitDelayMs = SessionTimes::PageInitDelayMs;   // link open -> page write
        int infoReadDelayMs = SessionTimes::InfoReadDelayMs;   // page write answered -> information read
    };

    explicit MeterSession(QObject* parent = nullptr);
    ~MeterSession() override;

    SerialTransport* serialLink() const { return m_serial; }
    TcpTransport* tcpLink() const { return m_tcp; }
    // The link of the current link mode; every use looks it up afresh.
    Transport* currentLink() const;
    // The link that last came up (the one the connection label names).
    Transport* connectedLink() const;
    bool isNetMode() const { return m_netMode; }
    bool isOpen() const;
    quint8 slaveAddress() const { return m_slaveAddr; }

    std::shared_ptr<DeviceProfile> profile() const { return m_profile; }
    // Connected to a meter whose model has a record store.
    bool recordStoreReady() const { return isOpen() && m_profile && m_profile->recordLayout().supported; }
    void setProfile(std::shared_ptr<DeviceProfile> profile);

    // Switches the link mode; an open link is closed first (all procedures end).
    void setNetMode(bool net);
    // Open a link and run the connect sequence; false with the link's lastError.
    bool openSerial(const QString& portName, int baud, quint8 slave);
    bool connectTcp(const QString& host, quint16 port, quint8 slave);
    // The operator's disconnect (or a link-mode or model change, the multi-meter page
    // taking the port, closing): no reconnect follows; every procedure ends.
    void disconnectLink();
    // Ends a reconnect under way without closing anything else; true when one was.
    bool cancelReconnect();
    bool isReconnecting() const;
    int reconnectAttempts() const;
    void setAutoReconnect(bool on) { m_autoReconnect = on; }
    // Taken by the next connect sequence (and every reconnect after it).
    void setConnectTiming(const ConnectTiming& timing) { m_connectTiming = timing; }
    ConnectTiming connectTiming() const { return m_connectTiming; }
    bool autoReconnect() const { return m_autoReconnect; }
    // The connect sequence runs (page initialisation and device information, and the
    // operator's answer when the meter names another model).
    bool isInitialising() const { return m_initialising; }
    // The meter named another model (modelMismatch): the sequence holds until this is
    // called, with the profile to use in place (the selected one, or the meter's).
    void confirmModel();
    bool awaitsModelAnswer() const { return m_modelQuestion != 0; }
    // The warning of the last mismatch ("型号不符: …").
    QString modelMismatchText() const { return m_mismatchText; }

    // The request pipeline: every single-meter exchange goes through these two.
    void enqueueRead(quint16 start, quint16 count, ResponseHandler onResponse, ErrorHandler onError);
    void enqueueWrite(quint16 start, const QVector<quint16>& values, ResponseHandler onResponse,
                      ErrorHandler onError);
    // The pipeline's own word on a failed write: "[endpoint] 写入失败: reason".
    void reportWriteFailure(const QString& reason);
    // Drops the link's queue; every dropped request's error handler gets the reason.
    void cancelPending(const QString& reason);

    void startPolling();
    void stopPolling();
    // Whether the connect sequence ends by starting polling (on by default; a tool that
    // only runs procedures turns it off).
    void setAutoPoll(bool on) { m_autoPoll = on; }
    bool isPolling() const { return m_polling; }
    // Polling and sampling may use the link now: open, set up, no exclusive procedure.
    bool routineMayRun() const;
    const QHash<QString, float>& lastValues() const { return m_lastValues; }
    Health health() const { return m_health; }
    // The realtime decode of one block reply: lastValues, and realtimeValues when
    // announce is set. Returns the texts of the block.
    QMap<QString, QString> decodeRealtimeBlock(quint16 start, const QByteArray& reply, bool announce);
    // The same decode, its texts added to those of a whole poll cycle.
    void decodeRealtimeInto(quint16 start, const QByteArray& reply, QMap<QString, QString>& texts);

    Sampler* sampler() const { return m_sampler; }
    HarmonicRead* harmonicRead() const { return m_harmonicRead; }
    RecordRead* recordRead() const { return m_recordRead; }
    RecordControl* recordControl() const { return m_recordControl; }
    ParamAccess* params() const { return m_params; }

    // The exclusive procedure that holds the link, or null.
    Procedure* exclusive() const { return m_exclusive; }
    // For procedures: takes the link, or refuses (refused is emitted) when another
    // exclusive procedure or the connect sequence holds it.
    bool claim(Procedure* p);
    void releaseClaim(Procedure* p);
    // The refusal text for starting `p` now, empty when it may start.
    QString refusalFor(const Procedure* p) const;
    // The same for routine work that must not meet a procedure (action: "开始召测" and
    // the like, translated); also said (statusMessage, refused) when not empty.
    QString refuseRoutine(const QString& action);

    // The meter was told to lock / to show a record page, and no answer has said
    // otherwise since: the next connect starts by undoing it.
    void noteLockSent(bool locked) { m_meterLocked = locked; }
    void notePageSent(int page) { m_meterOnPage = page != 0; }

    // Reads the logging switch (models with a record store) and reports switchState.
    void refreshSwitchState();

    // Stop everything for closing the window: no reconnect, no procedure, link closed.
    void shutdown();

signals:
    // Status-bar line; timeoutMs 0 = until replaced.
    void statusMessage(const QString& text, int timeoutMs);
    void healthChanged(MeterSession::Health health);
    // Came up (operator's connect or reconnect) / went down.
    void linkUp(Transport* link);
    void linkDown();
    // The connect sequence begins: the profile is about to be used for a new connection.
    void connectSequenceStarted(bool reconnect);
    // The operator's connect got no usable answer to its information read: what to check.
    void connectHint(ConnectHint::Kind kind);
    void connectSequenceFinished();
    void infoText(const QString& text);
    // The device information of the connect sequence, field by field (translated names),
    // and the model check's warning (empty when the meter is the selected model).
    void deviceInfoRead(const QVector<QPair<QString, QString>>& fields, const QString& mismatch);
    void deviceInfoFailed(const QString& reason);
    // The device information names another model than the selected one: nothing polls,
    // samples or reads until confirmModel or a disconnect. selected and reported are
    // model names of the registry.
    void modelMismatch(const QString& selected, const QString& reported);
    // Realtime values of one poll cycle or one sampled block, by register name.
    void realtimeValues(const QMap<QString, QString>& texts);
    // names empty: every value.
    void valuesStale(const QStringList& names);
    void switchState(int state);
    // A start that cannot run now; the text names what runs.
    void refused(const QString& text);
    // No procedure holds the link any more: what waited for its turn may go.
    void linkFree();

private:
    void onLinkConnectedChanged(bool ok);
    void onLinkLost();
    void onReconnectDue(int attempt);
    void onReconnectFinished(bool ok);
    void beginConnectSequence(bool reconnect);
    void runPageInit(int generation);
    void queueReadInfo(int generation);
    void endConnectSequence(int generation);
    void pollTick();
    void pollRealtime();
    void endAllProcedures();
    void setHealth(Health h);
    void noteAnswer();
    void noteFailure(const QString& reason);
    void failOutstanding(const QString& reason);
    // Hands a request to the link; fallback is the pipeline's word on a failure the
    // caller left to it.
    void submit(const QByteArray& frame, ResponseHandler onResponse, ErrorHandler onError,
                void (*fallback)(MeterSession*, const QString&));
    struct Outstanding;
    std::shared_ptr<Outstanding> track(ErrorHandler onError);

    SerialTransport* m_serial = nullptr;
    TcpTransport* m_tcp = nullptr;
    Transport* m_connLink = nullptr;
    bool m_netMode = false;
    quint8 m_slaveAddr = 1;
    std::shared_ptr<DeviceProfile> m_profile;

    Reconnector* m_reconnector = nullptr;
    bool m_autoReconnect = true;
    bool m_keepConnected = false;   // the operator connected and did not disconnect
    struct LinkTarget
    {
        bool net = false;
        QString host;
        quint16 port = 0;
        QString portName;
        int baud = 0;
    } m_target;

    ConnectTiming m_connectTiming;
    bool m_initialising = false;
    int m_modelQuestion = 0;   // connect generation awaiting the operator's model answer
    QString m_mismatchText;
    bool m_operatorSequence = false;   // not a reconnect: a failure gets a hint
    int m_connectGeneration = 0;
    bool m_meterLocked = false;
    bool m_meterOnPage = false;
    bool m_switchStateDue = false;   // asked while a procedure held the link

    QTimer* m_pollTimer = nullptr;
    bool m_polling = false;
    bool m_autoPoll = true;
    int m_pollGeneration = 0;
    QHash<QString, float> m_lastValues;
    Health m_health = Health::Disconnected;

    QVector<std::shared_ptr<Outstanding>> m_outstanding;

    Procedure* m_exclusive = nullptr;
    Sampler* m_sampler = nullptr;
    HarmonicRead* m_harmonicRead = nullptr;
    RecordRead* m_recordRead = nullptr;
    RecordControl* m_recordControl = nullptr;
    ParamAccess* m_params = nullptr;

};
