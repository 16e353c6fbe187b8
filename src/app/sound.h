#pragma once
// Interface sounds: the numbered .wav files under the table directory's
// sounds\ folder, played when the sound setting begins with "Y". The player
// is the platform's (Qt Multimedia in the program, a recorder in tests).
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"

namespace korvan {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Plays an existing file; with `wait` returns when it has ended.
  virtual void play(const std::filesystem::path& file, bool wait) = 0;
  // A short tone (the beep of the password dialog, the I/O test, printing).
  virtual void beep(int hertz, int milliseconds) = 0;
};

// Sounds are on when the setting begins with a capital "Y" ("yes" is off).
bool soundsOn(const Settings& s);

// CDRV1 + "sounds\" + base + two digits + ".wav" as this system's path, found
// without regard to case; empty when the directory cannot be reached.
std::filesystem::path soundFile(const Settings& s, int number, const std::string& base = "TSound");

// Plays sound `number`: mode 1 returns at once, mode 0 when the sound has
// ended. Nothing plays when sounds are off or the file is missing. Always true.
bool TSOUND(const Settings& s, SoundPlayer& player, int number, int mode = 1, const std::string& base = "TSound");

// The spoken-number sequence: the numbers of the Number00..Number22 files
// that say `number` (whole part, up to nine digits), closed by 21 unless
// `flag` is not 0.
std::vector<int> numberSounds(double number, int flag = 0);
// Plays that sequence, each file to its end before the next.
void NSOUND(const Settings& s, SoundPlayer& player, double number, int flag = 0);

}  // namespace korvan
