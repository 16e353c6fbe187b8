/*
 * Sets single characters of the runtime's output text COUT and the switch texts CIND, with channel
 * or point 1 as the rightmost character, and then tells an optional lamp observer. Also converts
 * between "0"/"1" texts and bytes, and waits on the platform's monotonic clock.
 */
#include "devices/images.h"

#include <chrono>

#include "platform/env.h"

namespace korvan::devices {

void WRT_IO(Runtime& rt, int nChannel, int nState, LampObserver* lamps) {
  if (nChannel < 1 || nChannel > 16) return;
  if (rt.COUT.size() != 16) rt.COUT.resize(16, '0');
  // Channel 1 maps to index 15 and channel 16 to index 0, so channel 3 sets character 13.
  rt.COUT[static_cast<std::size_t>(16 - nChannel)] = nState ? '1' : '0';
  if (lamps) lamps->outputLamp(nChannel, nState != 0);
}

void BNT_ID(Runtime& rt, int nInd, int nPoint, int nState, LampObserver* lamps) {
  if (nInd < 1 || nInd > 4 || nPoint < 1 || nPoint > 4) return;
  std::string& image = rt.CIND[static_cast<std::size_t>(nInd - 1)];
  if (image.size() != 4) image.resize(4, '0');
  image[static_cast<std::size_t>(4 - nPoint)] = nState ? '1' : '0';
  if (lamps) lamps->switchLamp(nInd, nPoint, nState != 0);
}

int BIN2DEC(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Only the rightmost eight characters count: "1000000001" keeps "00000001", which gives 1.
  if (text.size() > 8) text.remove_prefix(text.size() - 8);
  int value = 0;
  // Characters missing on the left are the padding "0"s.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[text.size() - 1 - i] == '1') value |= 1 << i;
  return value;
}

std::string DEC2BIN(int number) {
  std::string out;
  out.reserve(8);
  for (int weight = 128; weight >= 1; weight /= 2) {
    // Subtracting each weight from 128 down to 1 gives bits in most-significant-first order: 5
    // gives "00000101".
    if (number >= weight) {
      out += '1';
      number -= weight;
    } else {
      out += '0';
    }
  }
  return out;
}

void TDELAY(double nSeconds) {
  using namespace std::chrono;
  platform::Env& env = platform::defaultEnv();
  auto start = env.monotonicNow();
  auto span = duration<double>(nSeconds < 0 ? 0 : nSeconds);
  for (;;) {
    auto passed = env.monotonicNow() - start;
    if (passed > span) return;
    // The extra microsecond makes the wake-up land past the span, so the strict check on the next
    // turn returns instead of sleeping again for nothing.
    auto left = duration_cast<nanoseconds>(span - passed) + nanoseconds(1000);
    env.sleepFor(left);
  }
}

}  // namespace korvan::devices
