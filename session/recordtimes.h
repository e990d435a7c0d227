#pragma once

#include <QtGlobal>

// Waits and registers of the stored-record procedures (read and logging control).
namespace RecordTimes {
constexpr int PageSettleMs = 300;      // after a page switch, before the page is read
constexpr int ControlPageMs = 150;     // after the page-0 write, before the switch write
constexpr int ControlSwitchMs = 400;   // after the switch write, before the command ends
constexpr int ControlReadBackMs = 200; // after the closing page-0 write, before the read-back
constexpr int RangeRetryMs = 1000;     // after a range read failed (the link's own retries spent)
constexpr quint16 PageRegister = 0x0000;
constexpr quint16 PageRegisterCount = 2;
constexpr int HeaderRegisters = 6;
} // namespace RecordTimes
