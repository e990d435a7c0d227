#pragma once

#include <QByteArray>

// What the scripted peer does with one request. Built with the factories and the
// chainable modifiers, e.g. PeerReply::answer().split(3).badCrc().
struct PeerReply
{
    enum class Kind {
        Answer,      // the proper reply from the register table
        Exception,   // slave, function | 0x80, exceptionCode, CRC
        Silent,      // no reply at all
        Close,       // close the connection (or the serial port) instead of replying
        Raw          // exactly the bytes in raw
    };

    Kind kind = Kind::Answer;
    int delayMs = 0;          // before the first byte
    int chunks = 1;           // the reply is written in this many nearly equal parts
    int chunkGapMs = 50;      // between the parts
    bool corruptCrc = false;
    int function = -1;        // function byte of the reply; -1: the request's
    int slave = -1;           // slave byte of the reply; -1: the request's
    quint8 exceptionCode = 0;
    QByteArray extra;         // appended after the CRC in the same write
    QByteArray raw;

    static PeerReply answer() { return PeerReply(); }
    static PeerReply exception(quint8 code);
    static PeerReply silent();
    static PeerReply closeConnection();
    static PeerReply rawBytes(const QByteArray& bytes);

    PeerReply delayed(int ms) const;
    PeerReply split(int parts, int gapMs = 50) const;
    PeerReply badCrc() const;
    PeerReply withFunction(quint8 fn) const;
    PeerReply fromSlave(quint8 address) const;
    PeerReply withExtra(const QByteArray& bytes) const;
};
