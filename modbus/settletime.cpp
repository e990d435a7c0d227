#include "settletime.h"

#include <algorithm>

void SettleTime::reset()
{
    m_promptRun = 0;
    m_late.clear();
}

void SettleTime::replyInTime(double roundTripMs, double lineMs)
{
    // A slow answer in time says that an answer past the time-out is to be expected too.
    if (isPrompt(roundTripMs, lineMs))
        m_promptRun = std::min(m_promptRun + 1, kPromptRepliesNeeded);
    else
        m_promptRun = 0;
}

void SettleTime::lateReply(double latenessMs)
{
    m_late.push_back(latenessMs);
    if (int(m_late.size()) > kLateRepliesKept)
        m_late.pop_front();
}

int SettleTime::settleMs() const
{
    if (!knowsLinePrompt())
        return kLateReplyWaitMs;
    if (m_late.empty())
        return kSettleQuietMs;
    const double longest = *std::max_element(m_late.begin(), m_late.end());
    return int(std::clamp(kLateReplyFactor * longest, double(kSettleQuietMs), double(kLateReplyWaitMs)));
}
