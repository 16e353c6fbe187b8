#pragma once
// A SoundPlayer for tests: records what was played (file name, waited) and
// the beeps.
#include <filesystem>
#include <string>
#include <vector>

#include "app/sound.h"

namespace korvan::test {

class RecordingSounds : public SoundPlayer {
 public:
  struct Played {
    std::string file;  // file name only
    bool wait;
  };
  void play(const std::filesystem::path& file, bool wait) override {
    played.push_back({file.filename().string(), wait});
  }
  void beep(int hertz, int ms) override { beeps.push_back({hertz, ms}); }

  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& p : played) n.push_back(p.file);
    return n;
  }
  std::vector<Played> played;
  std::vector<std::pair<int, int>> beeps;
};

}  // namespace korvan::test
