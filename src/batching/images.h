#pragma once
// Reading the output, input and switch images by channel. Channel n counts
// from the right: output n is character 17-n of COUT, input n character 9-n
// of CINP, switch n of indicator i character 5-n of CIND[i-1]. Writing the
// device images goes through the device link's WRT_IO and BNT_ID; only the
// engine's own copy of the lamps is written here.
#include <string>

namespace korvan::batching::image {

inline bool outputOn(const std::string& COUT, int n) { return COUT[16 - n] == '1'; }
inline bool inputOn(const std::string& CINP, int n) { return CINP[8 - n] == '1'; }
inline bool switchOn(const std::string& CIND, int n) { return CIND[4 - n] == '1'; }
// Sets switch n of a lamp image; true when it changed.
inline bool setSwitch(std::string& CIND, int n, bool on) {
  char& c = CIND[4 - n];
  const char want = on ? '1' : '0';
  if (c == want) return false;
  c = want;
  return true;
}

}  // namespace korvan::batching::image
