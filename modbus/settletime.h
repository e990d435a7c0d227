#pragma once

#include "linkrules.h"

#include <deque>

// How long a link waits, after a request ended with replies still owed, before it writes
// again: as long as this link has shown replies to come late, so that a line that only
// drops replies loses little more than its time-outs while a late reply is never taken
// for the next request.
//
// Until the link has answered a few requests promptly it knows nothing of the line and
// waits the longest time; a late reply seen later sets the wait to 1.5 times the latest
// ones (at least the shortest, at most the longest wait). A reply is late when it came
// for a write whose time-out had passed; its lateness is counted from the first write it
// may answer, so that the estimate errs long.
class SettleTime
{
public:
    void reset();

    // The reply to a request written once came roundTripMs after the write; lineMs of
    // that were its bytes and the request's on the line.
    void replyInTime(double roundTripMs, double lineMs);
    // A frame came latenessMs after the first write that it may answer.
    void lateReply(double latenessMs);

    // The wait in use now, in milliseconds.
    int settleMs() const;
    bool knowsLinePrompt() const { return m_promptRun >= kPromptRepliesNeeded; }
    // 0 while no late reply has been seen.
    double latestLateMs() const { return m_late.empty() ? 0.0 : m_late.back(); }

    // Whether a reply sinceWriteMs after the last write answers that write rather than
    // an earlier one, on a line whose bytes take lineMs.
    static bool isPrompt(double sinceWriteMs, double lineMs) { return sinceWriteMs - lineMs <= kPromptReplyMs; }

private:
    int m_promptRun = 0;
    std::deque<double> m_late;
};
