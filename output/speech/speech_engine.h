#pragma once

// Internal to the speech library: the engine's wording for its status codes, for messages
// raised outside the file that owns the engine.

#include <QString>

namespace output {

[[nodiscard]] QString engineStatusText(int status);
// The engine's status code for "cannot initialize the audio device".
[[nodiscard]] int audioErrorStatus();

} // namespace output
