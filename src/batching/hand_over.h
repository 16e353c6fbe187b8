#pragma once
// The step number at which each plant section hands over to the others,
// from the digits of the plant type VMIXTYPE. The run waits on them; the
// order screen binds them for the texts of the configuration.
#include <string>

namespace korvan::batching {

struct HandOverSteps {
  int SAGG = 21, SCEM = 18, SWAT = 11, SADD = 18, SMIX = 3;
};
HandOverSteps handOverSteps(const std::string& VMIXTYPE);

}  // namespace korvan::batching
