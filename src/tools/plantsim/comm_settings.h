#pragma once
// The device-link keys of a configuration file, for the tools. A stand-in
// until the tools read the whole file through the program's own loader.
#include <string>

#include "app/settings.h"

namespace korvan::tools {

// Comm/Port, Comm/Indicator, Comm/AggInd, Comm/Model, Comm/Device,
// Process/Retry, Process/Wait and Set/MixType, with their defaults when absent;
// Retry made at least 1 and Wait at least 0.1.
Settings loadCommSettings(const std::string& path);

}  // namespace korvan::tools
