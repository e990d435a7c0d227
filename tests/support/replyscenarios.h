#pragma once

#include "peerreply.h"

#include <QList>
#include <QMetaType>

class ScriptedPeer;
class Transport;

Q_DECLARE_METATYPE(PeerReply)
Q_DECLARE_METATYPE(QList<PeerReply>)

// One table of reply faults that every link must treat alike, whatever carries it.
// In a test: call addRows() in the _data function and run() in the test function.
namespace ReplyScenarios {
void addRows();
void run(Transport* link, ScriptedPeer* peer);
} // namespace ReplyScenarios
