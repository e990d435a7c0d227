#pragma once

#include <functional>

// How the program starts itself again after a language change. The default starts
// the executable detached and quits the event loop; a test replaces it.
namespace AppRestart {
using Handler = std::function<void()>;
// An empty handler restores the default.
void setHandler(Handler handler);
void restart();
} // namespace AppRestart
