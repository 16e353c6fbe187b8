/*
 * Answers are taken from the front of their queue and removed, so queued answers are used in the
 * order the code under test asks. Message boxes go to shown and yes/no questions go to questions,
 * so a test can check each list on its own.
 */
#pragma once
// A Dialogs for tests: records every message box and answers questions from a
// script (unscripted questions answer No, pick lists and file choices cancel).
#include <deque>
#include <string>
#include <vector>

#include "app/dialogs.h"

namespace korvan::test {

class ScriptedDialogs : public Dialogs {
 public:
  struct Shown {
    MessageKind kind;
    std::string text, caption;  // code page 874
  };

  void message(MessageKind kind, const std::string& text, const std::string& caption) override {
    shown.push_back({kind, text, caption});
  }
  bool askYesNo(const std::string& text, const std::string& caption) override {
    // Every question is recorded with kind Info, whatever it asks, so tests tell questions from
    // messages by the vector they are in, not by their kind.
    questions.push_back({MessageKind::Info, text, caption});
    if (yesNoAnswers.empty()) return false;
    bool a = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return a;
  }
  std::optional<std::size_t> pickList(const std::string&, const std::vector<std::string>&, std::size_t) override {
    if (pickAnswers.empty()) return std::nullopt;
    auto a = pickAnswers.front();
    pickAnswers.pop_front();
    return a;
  }
  std::optional<std::string> openFile(const std::string&, const std::string&, const std::string&) override {
    if (fileAnswers.empty()) return std::nullopt;
    auto a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
  }
  std::optional<std::string> saveFile(const std::string& t, const std::string& d, const std::string& f) override {
    // Saving uses the same fileAnswers queue as opening, so a test that expects an open and then a
    // save queues both answers in that order.
    return openFile(t, d, f);
  }

  std::vector<Shown> shown;
  std::vector<Shown> questions;
  std::deque<bool> yesNoAnswers;
  // An entry may itself be nullopt, which scripts a cancel partway through the queue.
  std::deque<std::optional<std::size_t>> pickAnswers;
  std::deque<std::optional<std::string>> fileAnswers;
};

}  // namespace korvan::test
