/*
 * Plays .wav files through QSoundEffect, bounding each play by the length read from the file's
 * RIFF header plus a grace. A play not waited for starts once loaded and is deleted by a timer; a
 * waited play runs a local event loop that ends on an error, when playing stops, or when the timer
 * fires, then records the time spent.
 */
#include "ui/qt_sound.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <cstdint>
#include <fstream>

namespace korvan::ui {

namespace {

// Grace beyond the declared length for the device to start and drain.
constexpr int kGraceMs = 150;

// Reads four bytes as a little-endian unsigned 32-bit number; each char goes through uint8_t first
// so bytes above 0x7F do not sign-extend.
std::uint32_t le32(const char* p) {
  return std::uint32_t(std::uint8_t(p[0])) | std::uint32_t(std::uint8_t(p[1])) << 8 |
         std::uint32_t(std::uint8_t(p[2])) << 16 | std::uint32_t(std::uint8_t(p[3])) << 24;
}

}  // namespace

long long wavDurationMs(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[12];
  if (!in.read(head, 12) || std::string(head, 4) != "RIFF" || std::string(head + 8, 4) != "WAVE") return -1;
  std::uint32_t byteRate = 0;
  for (;;) {
    char chunk[8];
    if (!in.read(chunk, 8)) return -1;
    const std::uint32_t size = le32(chunk + 4);
    const std::string id(chunk, 4);
    if (id == "fmt ") {
      char fmt[16];
      if (size < 16 || !in.read(fmt, 16)) return -1;
      byteRate = le32(fmt + 8);
      // Skips the rest of the fmt chunk plus the pad byte of an odd size: a size of 18 skips 2
      // bytes, a size of 17 skips 1 plus 1.
      in.seekg(std::streamoff(size - 16 + (size & 1)), std::ios::cur);
    } else if (id == "data") {
      if (byteRate == 0) return -1;
      // For example, 88200 data bytes at 44100 bytes a second give 2000 ms; a data chunk met
      // before any fmt chunk gives -1.
      return static_cast<long long>(size) * 1000 / byteRate;
    } else {
      in.seekg(std::streamoff(size + (size & 1)), std::ios::cur);
    }
    if (!in) return -1;
  }
}

void QtSoundPlayer::play(const std::filesystem::path& file, bool wait) {
  const long long length = wavDurationMs(file);
  if (length < 0) return;  // not a sound this player can play
  auto* effect = new QSoundEffect(qApp);
  effect->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  const int bound = int(length) + kGraceMs;
  if (!wait) {
    // Starts when loaded; freed once its length has passed, whatever the
    // device says about it.
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
      if (effect->status() == QSoundEffect::Ready) effect->play();
    });
    if (effect->status() == QSoundEffect::Ready) effect->play();
    // The effect is deleted bound plus 2000 ms after the call, even if the device never reports
    // the end.
    QTimer::singleShot(bound + 2000, effect, &QObject::deleteLater);
    return;
  }
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(effect, &QSoundEffect::statusChanged, &loop, [effect, &loop] {
    if (effect->status() == QSoundEffect::Ready) effect->play();
    if (effect->status() == QSoundEffect::Error) loop.quit();
  });
  QObject::connect(effect, &QSoundEffect::playingChanged, &loop, [effect, &loop] {
    if (!effect->isPlaying()) loop.quit();
  });
  if (effect->status() == QSoundEffect::Ready) effect->play();
  limit.start(bound);
  // User input is held back while waiting; other events, including the effect's signals and the
  // timer, still run.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  effect->stop();
  effect->deleteLater();
  lastWaitMs_ = clock.elapsed();
}

void QtSoundPlayer::beep(int hertz, int milliseconds) {
  (void)hertz, (void)milliseconds;
  QApplication::beep();
}

}  // namespace korvan::ui
