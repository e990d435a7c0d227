/*
 * Builds the values that script a peer's replies. Factories start from a default reply and set its
 * kind; modifiers change a copy, so they chain and leave a stored reply as it was.
 */
#include "peerreply.h"

PeerReply PeerReply::exception(quint8 code)
{
    PeerReply r;
    r.kind = Kind::Exception;
    r.exceptionCode = code;
    return r;
}

PeerReply PeerReply::silent()
{
    PeerReply r;
    r.kind = Kind::Silent;
    return r;
}

PeerReply PeerReply::closeConnection()
{
    PeerReply r;
    r.kind = Kind::Close;
    return r;
}

PeerReply PeerReply::rawBytes(const QByteArray& bytes)
{
    PeerReply r;
    r.kind = Kind::Raw;
    r.raw = bytes;
    return r;
}

// Repeating a modifier replaces the earlier value: delayed(100).delayed(50) waits 50 ms.
PeerReply PeerReply::delayed(int ms) const
{
    PeerReply r = *this;
    r.delayMs = ms;
    return r;
}

PeerReply PeerReply::split(int parts, int gapMs) const
{
    PeerReply r = *this;
    r.chunks = parts;
    r.chunkGapMs = gapMs;
    return r;
}

PeerReply PeerReply::badCrc() const
{
    PeerReply r = *this;
    r.corruptCrc = true;
    return r;
}

// The field is an int, so every byte value fits beside the -1 that keeps the request's function.
PeerReply PeerReply::withFunction(quint8 fn) const
{
    PeerReply r = *this;
    r.function = fn;
    return r;
}

PeerReply PeerReply::fromSlave(quint8 address) const
{
    PeerReply r = *this;
    r.slave = address;
    return r;
}

PeerReply PeerReply::withExtra(const QByteArray& bytes) const
{
    PeerReply r = *this;
    r.extra = bytes;
    return r;
}
