#pragma once
// Channel access to the output, input and switch images. Channel n counts
// from the right: output n is character 17-n of COUT, input n character 9-n
// of CINP, switch n of indicator i character 5-n of CIND[i-1].
// (Small local helpers; they mirror the device link's WRT_IO/BNT_ID image
// changes, without the lamps, which the engine reports itself.)
#include <string>

namespace korvan::batching::image {

inline bool outputOn(const std::string& COUT, int n) { return COUT[16 - n] == '1'; }
inline bool setOutput(std::string& COUT, int n, bool on) {
  char& c = COUT[16 - n];
  const char want = on ? '1' : '0';
  if (c == want) return false;
  c = want;
  return true;
}
inline bool inputOn(const std::string& CINP, int n) { return CINP[8 - n] == '1'; }
inline bool switchOn(const std::string& CIND, int n) { return CIND[4 - n] == '1'; }
inline bool setSwitch(std::string& CIND, int n, bool on) {
  char& c = CIND[4 - n];
  const char want = on ? '1' : '0';
  if (c == want) return false;
  c = want;
  return true;
}

}  // namespace korvan::batching::image
