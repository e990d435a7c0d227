#pragma once

#include <QString>

// Paths that tests need, set by CTest (see tests/CMakeLists.txt).
namespace TestEnv {
QString sourceDir();   // the project's source tree
QString binDir();      // where the program, the simulator and the shipped files are
// Debian's python3, which has python3-pymodbus and python3-openpyxl; the python3
// first on PATH may be another install without them.
QString debianPython();
} // namespace TestEnv
