#pragma once
// A lock-wait window for tests: records what it was shown, gives up after
// `patience` polls, and may run something the first time it is asked (a
// holder letting go).
#include <functional>
#include <string>
#include <vector>

#include "store/lock_wait.h"

namespace korvan::test {

class ScriptedWait : public store::LockWait {
 public:
  void begin(const std::string& text) override { texts.push_back(text); }
  bool gaveUp() override {
    if (onPoll) {
      auto f = std::move(onPoll);
      onPoll = nullptr;
      f();
    }
    return ++polls > patience;
  }
  void end() override { ++ends; }
  std::vector<std::string> texts;
  std::function<void()> onPoll;
  int patience = 1000000;
  int polls = 0, ends = 0;
};

}  // namespace korvan::test
