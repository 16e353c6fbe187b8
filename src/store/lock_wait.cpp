#include "store/lock_wait.h"

#include "xbase/db/os_file.h"
#include "xbase/text/cp874.h"

namespace korvan::store {

bool waitFor(LockWait& wait, const std::string& text, const std::function<bool()>& attempt,
             std::chrono::milliseconds after) {
  if (attempt()) return true;
  const auto start = std::chrono::steady_clock::now();
  bool shown = false;
  struct Closer {
    LockWait& w;
    bool& shown;
    ~Closer() {
      if (shown) w.end();
    }
  } closer{wait, shown};
  for (;;) {
    xbase::lockPause();
    if (attempt()) return true;
    if (!shown && std::chrono::steady_clock::now() - start >= after) {
      wait.begin(text);
      shown = true;
    }
    if (shown && wait.gaveUp()) return false;
  }
}

std::string recordWaitText(const std::string& table, std::uint32_t recno) {
  return TH("กำลังรอแฟ้ม ") + table + TH(" ระเบียนที่ ") + std::to_string(recno) +
         TH(" ซึ่งเครื่องอื่นกำลังใช้อยู่");
}

std::string tableWaitText(const std::string& table) {
  return TH("กำลังรอแฟ้ม ") + table + TH(" ซึ่งเครื่องอื่นกำลังใช้อยู่");
}

std::string appendWaitText(const std::string& table) {
  return TH("กำลังรอเพิ่มระเบียนใหม่ในแฟ้ม ") + table + TH(" ซึ่งเครื่องอื่นกำลังใช้อยู่");
}

}  // namespace korvan::store
