#pragma once
// Sounds through Qt Multimedia. A sound that is waited for is bounded by the
// length its file declares: with no audio device Qt reports a sound as
// playing forever, and the program must not hang on it.
#include <QObject>
#include <filesystem>

#include "app/sound.h"

namespace korvan::ui {

// Length of a PCM .wav file from its header (data bytes / bytes per second),
// in milliseconds; -1 when the file is not a readable WAVE file.
long long wavDurationMs(const std::filesystem::path& file);

class QtSoundPlayer : public SoundPlayer {
 public:
  void play(const std::filesystem::path& file, bool wait) override;
  void beep(int hertz, int milliseconds) override;
  // How long the last waited-for play took (for tests and benchmarks).
  long long lastWaitMs() const { return lastWaitMs_; }

 private:
  long long lastWaitMs_ = 0;
};

}  // namespace korvan::ui
