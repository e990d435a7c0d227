#pragma once

// The application-wide light theme, applied at start-up before any widget exists.
extern const char* const AppStyleSheet;
