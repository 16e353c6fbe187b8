/*
 * Runs one test pass over nine lines. It resets every text, then asks addresses 1 to 8 for a
 * weight, and then sends the control box at address 0 an all-off output frame. Each line shows
 * "ERROR" until a reply answers that command at that address; the line then shows the weight, or
 * OK for the box. Every device gets a single attempt, counted in figures_, and the hooks redraw
 * and beep after each one.
 */
#include "devices/iotest.h"

#include <cmath>
#include <cstdio>

#include "devices/link.h"
#include "devices/protocol.h"
#include "platform/env.h"
#include "xbase/text/cp874.h"
#include "xbase/text/number.h"

namespace korvan::devices {

IoTest::IoTest(platform::SerialPort& port, IoTestHooks* hooks, double waitSeconds)
    : port_(port), hooks_(hooks), wait_(waitSeconds) {
  // The texts are filled here so that texts() has content before the first IOSTART.
  for (int line = 1; line <= kLines; ++line) texts_[static_cast<std::size_t>(line - 1)] = initialText(line);
}

std::string IoTest::initialText(int line) {
  if (line == 9) return TH("การสื่อสารกับกล่องควบคุม");
  return TH("การสื่อสารกับหัวอ่านที่ ") + std::to_string(line);
}

std::string IoTest::weightText(double weight, int decimals) {
  // A decimals value of 0 or 5 gives no decimals.
  return fixedText(weight, decimals >= 1 && decimals <= 4 ? 2 : 0);  // halves away from zero
}

void IoTest::set(int line, std::string text) {
  // Lines run from 1 to 9 with no range check, so callers must stay in that range.
  texts_[static_cast<std::size_t>(line - 1)] = std::move(text);
}

std::string IoTest::figuresLabel(int line) {
  return line == 9 ? std::string("control box") : "indicator " + std::to_string(line);
}

void IoTest::count(int line, int address, bool answered) {
  // A pass makes no retries, so a missing answer only raises failures.
  DeviceFigures& f = figures_[static_cast<std::size_t>(line - 1)];
  f.address = address;
  ++f.exchanges;
  if (answered)
    f.lastGood = platform::defaultEnv().wallNow();
  else
    ++f.failures;
}

void IoTest::IOSTART() {
  for (int line = 1; line <= kLines; ++line) {
    set(line, initialText(line));
    if (hooks_) hooks_->lineChanged(line);
  }
  for (int n = 1; n <= 8; ++n) {
    std::string name = TH("หัวอ่านที่ ") + std::to_string(n);
    set(n, name + " = ERROR");
    // Leftover bytes are thrown away so they are not read as the start of this reply.
    discardStale(port_);
    port_.write(weightFrame(static_cast<std::uint8_t>(n)));
    port_.clearErrors();
    std::string reply = collectReply(port_, kIndicatorReplyLength, wait_);
    const bool answered = replyAnswers(reply, cmdWeight, static_cast<std::uint8_t>(n));
    count(n, n, answered);
    if (answered) {
      int decimals = 0;
      // parseWeight reports the reply's decimals, and weightText uses them to choose the format.
      double w = parseWeight(reply, &decimals);
      set(n, name + " = " + weightText(w, decimals));
    }
    if (hooks_) {
      hooks_->lineChanged(n);
      hooks_->beep(500, 55);
    }
  }
  set(9, TH("กล่องควบคุม = ERROR"));
  discardStale(port_);
  // All sixteen outputs are set off while the box is tested.
  port_.write(outputFrame(0, std::string(16, '0')));
  port_.clearErrors();
  std::string reply = collectReply(port_, kStationReplyLength, wait_);
  const bool answered = replyAnswers(reply, cmdOutput, 0);
  count(9, 0, answered);
  if (answered) set(9, TH("กล่องควบคุม = OK"));
  if (hooks_) {
    hooks_->lineChanged(9);
    hooks_->beep(500, 55);
  }
}

}  // namespace korvan::devices
