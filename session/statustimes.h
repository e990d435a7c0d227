#pragma once

// How long status-bar messages stay, in milliseconds; 0 = until replaced.
namespace StatusTime {
constexpr int Refused = 2000;     // an action that was refused
constexpr int Failure = 3000;     // failures and notices
constexpr int Finished = 5000;    // finished exports, self-check failures
constexpr int Procedure = 8000;   // start or end of a long procedure
constexpr int State = 0;
} // namespace StatusTime
