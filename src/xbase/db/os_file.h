#pragma once
// The few operating-system calls the table engine needs: whole-file access,
// open-file-description byte-range locks (each open behaves like a Windows
// handle), a whole-file flock() emulating DOS share modes, and an in-process
// table of the byte ranges we hold so that two of our own locks never overlap
// (an OFD lock taken twice through one open would silently merge).
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace korvan::xbase {

class OsFile {
 public:
  enum class Share { Shared, Exclusive };

  OsFile() = default;
  ~OsFile();
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  // Opens an existing regular file. Throws korvan::Error when the file cannot
  // be opened or is not a regular file (a FIFO or device named like a table
  // would block or never end); returns false (file closed) when the share mode
  // is refused because another open holds it in a conflicting mode.
  bool open(const std::string& path, bool readWrite, Share share);
  // Creates (truncates) a file, opened exclusively, read-write.
  void create(const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  bool writable() const { return writable_; }

  uint64_t size() const;
  // Reads up to len bytes; returns the count read (short at end of file).
  // Through the mapping of mapReads() when there is one: a read inside the
  // file's last known size then costs no system call.
  size_t readAt(uint64_t offset, void* buf, size_t len) const;
  void writeAt(uint64_t offset, const void* buf, size_t len);
  void truncate(uint64_t size);
  void sync();
  // Data and every attribute (size, times) on the disk: what a file about to
  // take another's name needs.
  void syncAll();
  // The permission bits, and where allowed the owner and group, of the file
  // at `model` (a file this one is to replace). Quietly keeps what it may not change.
  void copyOwnerAndMode(const std::string& model);
  // Gives this file the name `target` in one rename (replacing what had that
  // name) and makes the new name durable. The file stays open with its share
  // mode, so that no other open finds it unheld under the new name.
  void renameTo(const std::string& target);
  // Exchanges the open files of two objects (the locks and mappings go with their files).
  void swap(OsFile& other);

  // The first len bytes of the file mapped read-only and shared, so that a
  // look at them costs no system call. nullptr when the file is shorter, or
  // not on a local file system: a network client does not keep a mapping up to
  // date with other clients' writes. Valid until close(). Only for files held
  // open under a share mode, which keeps programs that respect share modes
  // from cutting the file short under the mapping.
  const unsigned char* mapHead(size_t len);

  // From now on readAt() copies from a read-only shared mapping of the whole
  // file, on local file systems only (as mapHead). Such a mapping shows the
  // file as it is now, exactly as pread does, other processes' writes
  // included: nothing is cached. False (reads stay pread) elsewhere. The
  // mapping follows the file as it grows; a read beyond the size last seen
  // asks for the size first. Should the file be cut short under the mapping
  // by a program that ignores share modes, the read that meets the missing
  // part is not a crash: the mapping is dropped and pread answers.
  bool mapReads();
  bool readsMapped() const { return view_ != nullptr; }

  // Byte-range lock. Returns false when held elsewhere (or overlapping one of
  // our own locks). Never waits.
  bool lock(uint64_t start, uint64_t len, bool exclusive);
  // Releases exactly a range taken with lock(); false when it was not held.
  bool unlock(uint64_t start, uint64_t len);
  void unlockAll();
  bool holds(uint64_t start, uint64_t len) const;

 private:
  int fd_ = -1;
  void* map_ = nullptr;
  size_t mapLen_ = 0;
  // mapReads(): the mapping, its length (beyond the file's end for growth),
  // the size of the file as last seen, and its slot in the fault guard.
  mutable unsigned char* view_ = nullptr;
  mutable size_t viewLen_ = 0;
  mutable uint64_t knownSize_ = 0;
  mutable int guardSlot_ = -1;
  bool readMapped(uint64_t offset, void* buf, size_t len, size_t& got) const;
  bool growView(uint64_t size) const;
  void dropView() const;
  bool writable_ = false;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// Removes a file (absent is no error) and makes the removal durable.
void removeFile(const std::string& path);
// Makes the names in the directory of `path` durable (after a rename or removal).
void syncDirectoryOf(const std::string& path);

// Test seam for failing disks and dying writers: when set, called before every
// write with the file's path, offset and length, and before every rename
// (with the new name) and removal by this module with offset and length 0. A
// hook that throws makes that step fail (nothing of it reaches the disk); one
// that ends the process leaves the files exactly as a writer killed there would.
using WriteHook = std::function<void(const std::string& path, uint64_t offset, size_t len)>;
void setWriteHook(WriteHook hook);

// Sleeps a short while between two attempts at a lock (never a busy spin).
void lockPause();

}  // namespace korvan::xbase
