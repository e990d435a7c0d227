#pragma once

#include <QByteArray>
#include <QString>

// Paths that tests need, set by CTest (see tests/CMakeLists.txt).
namespace TestEnv {
QString sourceDir();   // the project's source tree
QString binDir();      // where the program, the simulator and the shipped files are
// Debian's python3, which has python3-pymodbus and python3-openpyxl; the python3
// first on PATH may be another install without them.
QString debianPython();
// True when LANTUO_REQUIRE_PEERS is 1: the machine has every peer installed (CI, the
// test script), and a missing one is a fault of the set-up, not a reason to skip.
bool peersRequired();
} // namespace TestEnv

// Skips the current test for a missing peer, in words CTest recognises (a skipped test,
// not a passed one), or fails it where every peer is required.
#define LANTUO_SKIP_MISSING_PEER(what)                                                                     \
    do {                                                                                                   \
        const QByteArray lantuoPeer_ = QByteArray("missing peer: ") + QByteArray(what);                    \
        if (TestEnv::peersRequired())                                                                      \
            QFAIL(lantuoPeer_.constData());                                                                \
        QSKIP(lantuoPeer_.constData());                                                                    \
    } while (false)
