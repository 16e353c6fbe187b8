/*
 * Finds the numbered .wav files under CDRV1's sounds folder and plays them through the given
 * SoundPlayer when CSYSSOUND starts with 'Y'. TSOUND resolves a file with soundFile and plays it.
 * NSOUND turns a number into file numbers with numberSounds and plays each with TSOUND, waiting
 * for each to end.
 */
#include "app/sound.h"

#include <cstdio>

#include "app/paths.h"
#include "xbase/db/path.h"

namespace korvan {

bool soundsOn(const Settings& s) { return !s.CSYSSOUND.empty() && s.CSYSSOUND[0] == 'Y'; }

std::filesystem::path soundFile(const Settings& s, int number, const std::string& base) {
  char digits[8];
  // Only the last two decimal digits name the file: 7 gives "07", 123 gives "23".
  std::snprintf(digits, sizeof digits, "%02d", number % 100);
  auto p = configuredFile(s.CDRV1, "sounds\\" + base + digits + ".wav");
  if (!p) return {};
  return xbase::findFileNoCase(p->string());
}

bool TSOUND(const Settings& s, SoundPlayer& player, int number, int mode, const std::string& base) {
  if (!soundsOn(s)) return true;
  std::filesystem::path file = soundFile(s, number, base);
  std::error_code ec;
  // A missing file or an unreachable directory plays nothing and still returns true; any mode
  // other than 0 returns at once.
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return true;
  player.play(file, mode == 0);
  return true;
}

std::vector<int> numberSounds(double number, int flag) {
  std::vector<int> seq;
  if (number > 0) {
    // Right-aligned in 12 characters with 2 decimals: the nine characters
    // before the point are hundred-millions .. units.
    char text[64];
    // Rounding happens here: 0.999 prints as "1.00" and yields {1, 21}, while 0.001 prints as
    // "0.00" and yields only {21}. A whole part of ten or more digits is cut to its last nine, so
    // 1234567890 is read as 234567890.
    std::snprintf(text, sizeof text, "%12.2f", number);
    std::string t(text);
    if (t.size() > 12) t = t.substr(t.size() - 12);
    auto at = [&](int pos) { return t[static_cast<std::size_t>(pos - 1)]; };
    auto digit = [&](int pos) { return at(pos) - '0'; };
    auto isDigit = [&](int pos) { return at(pos) >= '0' && at(pos) <= '9'; };
    auto nonZero = [&](int pos) { return isDigit(pos) && at(pos) != '0'; };
    auto twoDigits = [&](int pos) {  // positions pos-1 and pos read as a number
      int tens = isDigit(pos - 1) ? digit(pos - 1) : 0;
      return tens * 10 + digit(pos);
    };
    auto tens = [&](int pos) {
      if (!nonZero(pos)) return;
      if (at(pos) == '2') {
        seq.insert(seq.end(), {22, 10});
      } else if (at(pos) == '1') {
        seq.push_back(10);
      } else {
        seq.insert(seq.end(), {digit(pos), 10});
      }
    };
    // Example: 1234.5 prints as "     1234.50", so positions 6 to 9 hold 1, 2, 3, 4 and the result
    // is {1,12, 2,11, 3,10, 4, 21}; 21 gives {22,10, 16, 21}.
    if (nonZero(1)) seq.insert(seq.end(), {digit(1), 11});
    tens(2);
    if (at(3) != ' ') {
      if (at(3) == '0') {
        seq.push_back(15);
      } else if (at(3) == '1' && twoDigits(3) >= 10) {
        seq.insert(seq.end(), {16, 15});
      } else {
        seq.insert(seq.end(), {digit(3), 15});
      }
    }
    const int after[] = {14, 13, 12, 11};
    for (int pos = 4; pos <= 7; ++pos)
      if (nonZero(pos)) seq.insert(seq.end(), {digit(pos), after[pos - 4]});
    tens(8);
    if (nonZero(9)) {
      if (at(9) == '1' && twoDigits(9) >= 10) {
        seq.push_back(16);
      } else {
        seq.push_back(digit(9));
      }
    }
  } else {
    // Zero, negatives and NaN all give just {0}.
    seq.push_back(0);
  }
  if (flag == 0) seq.push_back(21);
  return seq;
}

void NSOUND(const Settings& s, SoundPlayer& player, double number, int flag) {
  for (int k : numberSounds(number, flag)) TSOUND(s, player, k, 0, "Number");
}

}  // namespace korvan
