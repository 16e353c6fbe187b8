#include "xbase/db/os_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "xbase/db/errors.h"

namespace korvan::xbase {

void throwDb(int genCode, int subCode, const std::string& description, const std::string& fileName,
             int osCode) {
  ErrorRecord rec;
  rec.genCode = genCode;
  rec.subsystem = "DBFNTX";
  rec.subCode = subCode;
  rec.description = description;
  rec.fileName = fileName;
  rec.osCode = osCode;
  rec.severity = 2;
  // An open or lock that failed may be tried again, or given up with the
  // operation's default result (the handler's silent rules for open and append).
  rec.canRetry = rec.canDefault = genCode == kEgOpen || genCode == kEgAppendLock || genCode == kEgLock;
  throw Error(rec);
}

namespace {

struct HeldLock {
  dev_t dev;
  ino_t ino;
  const OsFile* owner;
  uint64_t start, len;
  bool exclusive;
};

WriteHook gWriteHook;

std::mutex gLockMutex;
std::vector<HeldLock> gLocks;  // every byte range this process holds

bool overlaps(uint64_t a, uint64_t alen, uint64_t b, uint64_t blen) {
  return a < b + blen && b < a + alen;
}

int ofdLock(int fd, short type, uint64_t start, uint64_t len) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  fl.l_pid = 0;
  int r;
  do {
    r = fcntl(fd, F_OFD_SETLK, &fl);
  } while (r < 0 && errno == EINTR);
  return r;
}

bool localFileSystem(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0xF2F52010UL:  // f2fs
      return true;
    default:
      return false;
  }
}

// ---- the fault guard of mapped reads ----
// Reading a page of a mapping that the file no longer reaches (cut short
// behind our back) raises SIGBUS. The handler puts a page of zeros in its
// place and counts the fault against the mapping; the read that met it sees
// the count change, drops the mapping and reads again with pread, which
// answers short as it always did.
struct GuardSlot {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<unsigned> faults{0};
  std::atomic<bool> used{false};
};
constexpr int kGuardSlots = 1024;
GuardSlot gGuard[kGuardSlots];
struct sigaction gPreviousBus;
uintptr_t gPageSize = 4096;

void onBus(int sig, siginfo_t* info, void* context) {
  const auto a = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardSlot& g : gGuard) {
    const uintptr_t b = g.begin.load(std::memory_order_acquire);
    if (b == 0 || a < b || a >= g.end.load(std::memory_order_acquire)) continue;
    void* page = reinterpret_cast<void*>(a & ~(gPageSize - 1));
    if (mmap(page, gPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      g.faults.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  // Not a read of ours: whatever would have happened without this handler.
  if (gPreviousBus.sa_flags & SA_SIGINFO) {
    gPreviousBus.sa_sigaction(sig, info, context);
    return;
  }
  if (gPreviousBus.sa_handler != SIG_DFL && gPreviousBus.sa_handler != SIG_IGN) {
    gPreviousBus.sa_handler(sig);
    return;
  }
  // The access runs again on return and ends the process as it would have.
  signal(SIGBUS, SIG_DFL);
}

void installBusGuard() {
  static std::once_flag once;
  std::call_once(once, [] {
    gPageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = onBus;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &gPreviousBus);
  });
}

int takeGuardSlot() {
  for (int i = 0; i < kGuardSlots; ++i) {
    bool expected = false;
    if (gGuard[i].used.compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}

// Room for the file to grow before the mapping must move.
size_t viewLength(uint64_t size) {
  const uint64_t room = std::max<uint64_t>(size / 4, uint64_t{16} << 20);
  return static_cast<size_t>((size + room + gPageSize - 1) / gPageSize * gPageSize);
}

}  // namespace

void setWriteHook(WriteHook hook) { gWriteHook = std::move(hook); }

void lockPause() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

OsFile::~OsFile() { close(); }

bool OsFile::open(const std::string& path, bool readWrite, Share share) {
  close();
  // Refused before open(): opening a FIFO for reading waits for a writer.
  // O_NONBLOCK covers a file replaced between the two calls; fstat below
  // decides on what was actually opened.
  struct stat pre;
  if (::stat(path.c_str(), &pre) == 0 && !S_ISREG(pre.st_mode)) throwDb(kEgOpen, 1001, "Not a regular file", path);
  int fd = ::open(path.c_str(), (readWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && readWrite && (errno == EACCES || errno == EROFS)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    readWrite = false;
  }
  if (fd < 0) throwDb(kEgOpen, 1001, "Open error", path, errno);
  if (int fl = fcntl(fd, F_GETFL); fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  int r;
  do {
    r = ::flock(fd, (share == Share::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    ::close(fd);
    if (errno == EWOULDBLOCK) return false;
    throwDb(kEgOpen, 1001, "Open error", path, errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throwDb(kEgOpen, 1001, "Not a regular file", path);
  }
  // Another program may give the name to a new file (a pack replaces the
  // table in one rename) between our open() and our flock(): the share mode
  // then sits on the old file, which nobody reads again, and every write
  // through it would be lost. So the name must still lead to the file we
  // hold; otherwise the open is made again, on the file the name has now.
  struct stat now;
  if (::stat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    ::close(fd);
    static thread_local int again = 0;
    if (again >= 100) return false;  // replaced again and again: the caller tries later
    struct Depth {
      Depth() { ++again; }
      ~Depth() { --again; }
    } depth;
    return open(path, readWrite, share);
  }
  fd_ = fd;
  writable_ = readWrite;
  path_ = path;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  return true;
}

void OsFile::create(const std::string& path) {
  close();
  struct stat pre;
  if (::stat(path.c_str(), &pre) == 0 && !S_ISREG(pre.st_mode)) throwDb(kEgCreate, 1004, "Not a regular file", path);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) throwDb(kEgCreate, 1004, "Create error", path, errno);
  if (int fl = fcntl(fd, F_GETFL); fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    throwDb(kEgCreate, 1004, "File is in use", path, e);
  }
  if (ftruncate(fd, 0) != 0) {
    int e = errno;
    ::close(fd);
    throwDb(kEgCreate, 1004, "Create error", path, e);
  }
  struct stat st;
  fstat(fd, &st);
  fd_ = fd;
  writable_ = true;
  path_ = path;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
}

void OsFile::close() {
  if (fd_ < 0) return;
  dropView();
  if (guardSlot_ >= 0) gGuard[guardSlot_].used.store(false);
  guardSlot_ = -1;
  if (map_) munmap(map_, mapLen_);
  map_ = nullptr;
  {
    std::lock_guard<std::mutex> g(gLockMutex);
    std::erase_if(gLocks, [this](const HeldLock& h) { return h.owner == this; });
  }
  ::close(fd_);  // releases the OFD locks and the flock of this open
  fd_ = -1;
}

const unsigned char* OsFile::mapHead(size_t len) {
  if (map_) return len <= mapLen_ ? static_cast<const unsigned char*>(map_) : nullptr;
  if (!localFileSystem(fd_)) return nullptr;
  if (size() < len) return nullptr;
  void* m = mmap(nullptr, len, PROT_READ, MAP_SHARED, fd_, 0);
  if (m == MAP_FAILED) return nullptr;
  map_ = m;
  mapLen_ = len;
  return static_cast<const unsigned char*>(m);
}

bool OsFile::mapReads() {
  if (view_) return true;
  if (fd_ < 0 || guardSlot_ >= 0 || !localFileSystem(fd_)) return false;
  installBusGuard();
  guardSlot_ = takeGuardSlot();
  if (guardSlot_ < 0) return false;
  if (!growView(size())) {
    gGuard[guardSlot_].used.store(false);
    guardSlot_ = -1;
    return false;
  }
  return true;
}

bool OsFile::growView(uint64_t size) const {
  GuardSlot& g = gGuard[guardSlot_];
  const size_t len = viewLength(size);
  g.begin.store(0, std::memory_order_release);
  void* m = view_ ? mremap(view_, viewLen_, len, MREMAP_MAYMOVE)
                  : mmap(nullptr, len, PROT_READ, MAP_SHARED, fd_, 0);
  if (m == MAP_FAILED) {
    if (view_) munmap(view_, viewLen_);
    view_ = nullptr;
    viewLen_ = 0;
    return false;
  }
  view_ = static_cast<unsigned char*>(m);
  viewLen_ = len;
  g.end.store(reinterpret_cast<uintptr_t>(view_) + viewLen_, std::memory_order_release);
  g.begin.store(reinterpret_cast<uintptr_t>(view_), std::memory_order_release);
  return true;
}

void OsFile::dropView() const {
  if (!view_) return;
  gGuard[guardSlot_].begin.store(0, std::memory_order_release);
  munmap(view_, viewLen_);
  view_ = nullptr;
  viewLen_ = 0;
}

bool OsFile::readMapped(uint64_t offset, void* buf, size_t len, size_t& got) const {
  if (offset + len > knownSize_ || knownSize_ > viewLen_) {
    const uint64_t now = size();  // another process may have made it longer
    if (now > viewLen_ && !growView(now)) return false;
  }
  got = offset >= knownSize_ ? 0 : static_cast<size_t>(std::min<uint64_t>(len, knownSize_ - offset));
  if (got == 0) return true;
  GuardSlot& g = gGuard[guardSlot_];
  const unsigned before = g.faults.load(std::memory_order_relaxed);
  std::memcpy(buf, view_ + offset, got);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (g.faults.load(std::memory_order_relaxed) == before) return true;
  // The file was cut short under the mapping: pread from now on.
  dropView();
  return false;
}

uint64_t OsFile::size() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) throwDb(kEgRead, 1010, "Cannot get file size", path_, errno);
  knownSize_ = static_cast<uint64_t>(st.st_size);
  return knownSize_;
}

size_t OsFile::readAt(uint64_t offset, void* buf, size_t len) const {
  size_t done = 0;
  if (view_ && readMapped(offset, buf, len, done)) return done;
  done = 0;
  auto* p = static_cast<char*>(buf);
  while (done < len) {
    ssize_t r = ::pread(fd_, p + done, len - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throwDb(kEgRead, 1010, "Read error", path_, errno);
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

void OsFile::writeAt(uint64_t offset, const void* buf, size_t len) {
  if (!writable_) throwDb(kEgReadOnly, 1012, "File is read-only", path_);
  if (gWriteHook) gWriteHook(path_, offset, len);
  size_t done = 0;
  const auto* p = static_cast<const char*>(buf);
  while (done < len) {
    ssize_t r = ::pwrite(fd_, p + done, len - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throwDb(kEgWrite, 1011, "Write error", path_, errno);
    }
    done += static_cast<size_t>(r);
  }
  knownSize_ = std::max(knownSize_, offset + len);
}

void OsFile::truncate(uint64_t size) {
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) throwDb(kEgWrite, 1011, "Write error", path_, errno);
  knownSize_ = size;
}

void OsFile::sync() {
  if (fdatasync(fd_) != 0) throwDb(kEgWrite, 1011, "Flush error", path_, errno);
}

void OsFile::syncAll() {
  if (fsync(fd_) != 0) throwDb(kEgWrite, 1011, "Flush error", path_, errno);
}

void OsFile::copyOwnerAndMode(const std::string& model) {
  struct stat st;
  if (::stat(model.c_str(), &st) != 0) return;
  // The owner can only be given by a privileged process, the group by a
  // member of it; what is refused stays as created.
  if (fchown(fd_, st.st_uid, st.st_gid) != 0 && fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Neither: the file keeps its creator and group.
  }
  // After the owner: a change of owner may clear the set-id bits.
  (void)fchmod(fd_, st.st_mode & 07777);
}

void OsFile::renameTo(const std::string& target) {
  if (gWriteHook) gWriteHook(target, 0, 0);
  if (::rename(path_.c_str(), target.c_str()) != 0) throwDb(kEgWrite, 1011, "Rename error", target, errno);
  path_ = target;
  syncDirectoryOf(target);
}

void OsFile::swap(OsFile& other) {
  std::lock_guard<std::mutex> g(gLockMutex);
  for (HeldLock& h : gLocks) {
    if (h.owner == this) h.owner = &other;
    else if (h.owner == &other) h.owner = this;
  }
  std::swap(fd_, other.fd_);
  std::swap(map_, other.map_);
  std::swap(mapLen_, other.mapLen_);
  std::swap(writable_, other.writable_);
  std::swap(path_, other.path_);
  std::swap(dev_, other.dev_);
  std::swap(ino_, other.ino_);
  // A mapping belongs to its file: it goes with the descriptor, never stays
  // behind showing the file this object no longer has.
  std::swap(view_, other.view_);
  std::swap(viewLen_, other.viewLen_);
  std::swap(knownSize_, other.knownSize_);
  std::swap(guardSlot_, other.guardSlot_);
}

void syncDirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throwDb(kEgWrite, 1011, "Flush error", dir, errno);
  int r = fsync(fd);
  int e = errno;
  ::close(fd);
  // Some file systems cannot sync a directory (EINVAL): their names are
  // as durable as they get.
  if (r != 0 && e != EINVAL) throwDb(kEgWrite, 1011, "Flush error", dir, e);
}

void removeFile(const std::string& path) {
  if (gWriteHook) gWriteHook(path, 0, 0);
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return;
    throwDb(kEgWrite, 1011, "Remove error", path, errno);
  }
  syncDirectoryOf(path);
}

bool OsFile::lock(uint64_t start, uint64_t len, bool exclusive) {
  std::lock_guard<std::mutex> g(gLockMutex);
  for (const HeldLock& h : gLocks) {
    if (h.dev != dev_ || h.ino != ino_ || !overlaps(start, len, h.start, h.len)) continue;
    // One open never stacks locks (they would merge); other opens of ours
    // conflict as another station's would.
    if (h.owner == this || exclusive || h.exclusive) return false;
  }
  if (ofdLock(fd_, exclusive ? F_WRLCK : F_RDLCK, start, len) != 0) {
    if (errno == EAGAIN || errno == EACCES) return false;
    throwDb(kEgLock, 1038, "Lock error", path_, errno);
  }
  gLocks.push_back({dev_, ino_, this, start, len, exclusive});
  return true;
}

bool OsFile::unlock(uint64_t start, uint64_t len) {
  std::lock_guard<std::mutex> g(gLockMutex);
  for (auto it = gLocks.begin(); it != gLocks.end(); ++it) {
    if (it->owner == this && it->start == start && it->len == len) {
      ofdLock(fd_, F_UNLCK, start, len);
      gLocks.erase(it);
      return true;
    }
  }
  return false;
}

void OsFile::unlockAll() {
  std::lock_guard<std::mutex> g(gLockMutex);
  for (auto it = gLocks.begin(); it != gLocks.end();) {
    if (it->owner == this) {
      ofdLock(fd_, F_UNLCK, it->start, it->len);
      it = gLocks.erase(it);
    } else {
      ++it;
    }
  }
}

bool OsFile::holds(uint64_t start, uint64_t len) const {
  std::lock_guard<std::mutex> g(gLockMutex);
  for (const HeldLock& h : gLocks)
    if (h.owner == this && h.start == start && h.len == len) return true;
  return false;
}

}  // namespace korvan::xbase
