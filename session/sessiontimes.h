#pragma once

// Waits of the connect sequence and polling.
namespace SessionTimes {
constexpr int PageInitDelayMs = 300;     // after the link opened, before the page-0 write
constexpr int InfoReadDelayMs = 100;     // after the page-0 write, before the device information
constexpr int PollIntervalMs = 1000;
constexpr int AfterLockMs = 100;         // after the harmonic lock, before the first block
constexpr int FastSampleTickMs = 100;    // sampling interval 0: as fast as the link allows
constexpr int SampleBusyRetryMs = 50;
constexpr int ParamReadBackMs = 500;     // after a parameter write, before it is read back
} // namespace SessionTimes
