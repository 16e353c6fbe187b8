#pragma once
// The output, input and switch images: texts of "0"/"1" numbered from the
// right (channel 1 is the last character), their byte forms, and the lamps
// that mirror them on the run screen.
#include <string>
#include <string_view>

#include "app/settings.h"

namespace korvan::devices {

// What a screen shows of the images. Every method has an empty default so a
// screen overrides only what it draws. Pictures: on = "SW_ON", off = "SW_OFF".
class LampObserver {
 public:
  virtual ~LampObserver() = default;
  // Output lamp `channel` (1..14).
  virtual void outputLamp(int channel, bool on) { (void)channel, (void)on; }
  // Set-point switch lamp `point` (1..4) of indicator `indicator` (1..4).
  virtual void switchLamp(int indicator, int point, bool on) { (void)indicator, (void)point, (void)on; }
  // NWEIGHT[indicator] changed: redraw that weight display.
  virtual void weightShown(int indicator, double weight) { (void)indicator, (void)weight; }
};

// Sets output `nChannel` (1..16) of COUT to `nState` (0 off, else on) and its
// lamp. Sends nothing: the next output frame carries it. Channels outside
// 1..16 are ignored.
void WRT_IO(Runtime& rt, int nChannel, int nState, LampObserver* lamps = nullptr);

// Sets set-point switch `nPoint` (1..4) of indicator `nInd` (1..4) in CIND and
// its lamp. Out-of-range arguments are ignored.
void BNT_ID(Runtime& rt, int nInd, int nPoint, int nState, LampObserver* lamps = nullptr);

// "0"/"1" text -> 0..255: trimmed, padded on the left with "0" to eight
// characters, rightmost eight used; any character but "1" counts as 0.
int BIN2DEC(std::string_view text);

// 0..255 -> eight characters "0"/"1", most significant bit first. Values above
// 255 give eight "1"; negative values give eight "0".
std::string DEC2BIN(int number);

// Waits until more than `nSeconds` seconds have passed (monotonic clock),
// sleeping rather than spinning.
void TDELAY(double nSeconds);

}  // namespace korvan::devices
