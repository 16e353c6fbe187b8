#pragma once
// Which thread may use an object. An object that is handed between threads
// (the batch run's records go to the run's tick thread for the run and come
// back to the GUI thread after it) is claimed by its new owner once the old
// one has let go; a call from any other thread is a programming fault, and
// check() throws rather than let two threads touch the same tables.
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace korvan::platform {

class OwnerThread {
 public:
  OwnerThread() : owner_(std::this_thread::get_id()) {}
  // The calling thread owns the object from now on.
  void claim() { owner_.store(std::this_thread::get_id()); }
  bool here() const { return owner_.load() == std::this_thread::get_id(); }
  // Throws std::logic_error naming `what` when called from another thread.
  void check(const char* what) const {
    if (!here()) throw std::logic_error(std::string(what) + ": called from a thread that does not own it");
  }

 private:
  std::atomic<std::thread::id> owner_;
};

}  // namespace korvan::platform
