#pragma once
// One operation on an index: holds the index lock as the operation needs it and
// brings the cached header up to date. Internal to the engine (ntx_*.cpp).
#include "xbase/db/ntx.h"

namespace korvan::xbase {

class Ntx::Section {
 public:
  enum Kind {
    Read,        // shared lock
    Write,       // exclusive lock; the changes are dropped unless done()
    Optimistic,  // a read that takes the lock only when the header changed or a page must be read
  };
  Section(Ntx& n, Kind kind);
  ~Section();
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
  void done() { done_ = true; }

 private:
  void release();
  Ntx& n_;
  bool write_;
  bool done_ = false;
};

namespace ntxlimits {
constexpr size_t kMaxDepth = 48;
constexpr size_t kMaxCachedPages = 32768;
}  // namespace ntxlimits

}  // namespace korvan::xbase
