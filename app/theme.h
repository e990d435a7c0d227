#pragma once

// The application-wide light theme, applied at start-up before any widget exists.
extern const char* const AppStyleSheet;

// The status bar's connection label: connected, connected but the meter does not answer,
// and not connected (also the initial state).
extern const char* const ConnStateConnectedStyle;
extern const char* const ConnStateNoResponseStyle;
extern const char* const ConnStateDisconnectedStyle;
