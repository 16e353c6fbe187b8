#pragma once
// Start-up's output reset: every output of the station off before anything
// else happens, on a port opened for that one frame and closed again.
#include "app/settings.h"

namespace korvan::devices {

// Runs OUTSERIAL(true) on the configured port through Qt Serial Port. Silent
// when the port or the station cannot be reached. Sets CINP to "00000000".
void startupOutputReset(const Settings& settings, Runtime& runtime);

}  // namespace korvan::devices
