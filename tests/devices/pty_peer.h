#pragma once
// A scripted device on the far side of a pseudo-terminal: it collects each
// frame the link sends and answers with pieces the test chooses.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvan::testpeer {

struct Piece {
  int delayMs;        // after the frame (first piece) or the previous piece
  std::string bytes;
};

class PtyPeer {
 public:
  using Script = std::function<std::vector<Piece>(const std::string& frame, int index)>;

  PtyPeer() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master_);
    ::unlockpt(master_);
    char name[128];
    ::ptsname_r(master_, name, sizeof name);
    path_ = name;
    termios tio{};
    ::tcgetattr(master_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
    keep_ = ::open(name, O_RDWR | O_NOCTTY);
    ::tcgetattr(keep_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(keep_, TCSANOW, &tio);
    thread_ = std::thread([this] { loop(); });
  }
  ~PtyPeer() {
    vanish();
  }

  const std::string& path() const { return path_; }
  void setScript(Script s) {
    std::lock_guard l(mu_);
    script_ = std::move(s);
  }
  std::vector<std::string> frames() {
    std::lock_guard l(mu_);
    return frames_;
  }
  // Sends bytes nobody asked for.
  void send(const std::string& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }
  void babble(bool on) { babble_ = on; }
  // The device goes away: both ends of the pty close.
  void vanish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) ::close(master_);
    if (keep_ >= 0) ::close(keep_);
    master_ = keep_ = -1;
  }

 private:
  static bool complete(const std::string& b) {
    if (b.size() >= 3 && b[2] == 'W') return b.size() >= 6;
    return !b.empty() && b.back() == '\r';
  }
  void loop() {
    std::string buf;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, 5);
      if (babble_) send(std::string(64, 'x'));
      if (!(p.revents & POLLIN)) continue;
      char tmp[1024];
      ssize_t n = ::read(master_, tmp, sizeof tmp);
      if (n <= 0) continue;
      buf.append(tmp, static_cast<std::size_t>(n));
      if (!complete(buf)) continue;
      std::vector<Piece> pieces;
      {
        std::lock_guard l(mu_);
        frames_.push_back(buf);
        if (script_) pieces = script_(buf, static_cast<int>(frames_.size()) - 1);
      }
      buf.clear();
      for (const Piece& piece : pieces) {
        std::this_thread::sleep_for(std::chrono::milliseconds(piece.delayMs));
        send(piece.bytes);
      }
    }
  }

  int master_ = -1, keep_ = -1;
  std::string path_;
  std::mutex mu_;
  Script script_;
  std::vector<std::string> frames_;
  std::atomic<bool> stop_{false}, babble_{false};
  std::thread thread_;
};

// A 26-byte indicator reply carrying an eight-character weight text and a decimals byte.
inline std::string indicatorReply(const std::string& weight8, char decimals = '0', char addr = 1) {
  std::string r(26, ' ');
  r[0] = 0x02;
  r[1] = addr;
  r.replace(2, 8, weight8.substr(0, 8));
  r[18] = decimals;
  r[25] = '\r';
  return r;
}

// A 7-byte station reply carrying the input byte.
inline std::string stationReply(unsigned char inputs) {
  return std::string{0x02, 0x00, 'W', 0x00, 0x00, static_cast<char>(inputs), 0x03};
}

}  // namespace korvan::testpeer
