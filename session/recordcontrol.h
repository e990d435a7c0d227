#pragma once

#include "procedure.h"

// Logging start (1), stop (0) and clear (2): page 0, the switch write, page 0 again and
// the switch read-back.
class RecordControl : public Procedure
{
    Q_OBJECT
public:
    explicit RecordControl(MeterSession* session);

    QString actionText() const override;
    // "启动记录", "停止记录", "清空记录" (translated).
    static QString actionName(int action);

    // The checks that need the operator (model, link, the clear question) are the
    // caller's; false when it did not start.
    bool start(int action);
    void abandon() override;

signals:
    void busyChanged(bool busy);
    void progress(int done, int total);

private:
    void recControlFinish(const QString& message);
    void finishWith(Outcome outcome, const QString& message);

    int m_action = 0;
    bool m_failed = false;
};
