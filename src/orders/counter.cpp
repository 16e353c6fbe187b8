/*
 * Takes document numbers from the Consec table and makes order keys. withCounter opens Consec in a
 * free work area and, when asked, locks its first record. It then runs a callback on that record.
 * Afterwards it closes the table and selects again the area that was selected before, on every
 * path including a throw. CONSEC reads or moves the number through it. takeOrderNumber does the
 * whole new-order append inside the callback, so one lock covers number, key and append. INDENT
 * makes keys from the clock and tries again until neither `detail` nor `data` holds the key.
 */
#include "orders/counter.h"

#include <ctime>
#include <thread>

#include "app/helpers.h"
#include "xbase/db/by_name.h"
#include "xbase/text/cp874.h"
#include "xbase/text/trim.h"

namespace korvan::orders {

namespace {

const std::string& counterCaption() {
  static const std::string c = TH("  ส่วนกำหนดเลขลำดับ");
  return c;
}

enum class Counter { Done, NoCounter, GaveUp };

// Runs `fn` on the counter record while this program holds its lock, then
// closes the counter and selects again the work area that was selected.
// NoCounter (after the message) when the counter cannot be opened, GaveUp
// when the operator gave up waiting for its lock.
template <class Fn>
Counter withCounter(store::TableStore& store, Dialogs& dialogs, const std::string& CDRV1, bool lock, Fn fn) {
  xbase::Workspace& ws = store.workspace();
  const int before = ws.selectedArea();
  // A Consec left open from earlier is closed first, so NET_USE always opens it anew in the free
  // area chosen next.
  if (ws.find("Consec")) ws.close("Consec");
  xbase::selectFreeArea(ws);
  bool opened = false;
  try {
    // An error thrown by NET_USE is treated like a failed open and ends in NoCounter.
    opened = store.NET_USE(CDRV1 + "Consec", false, 10, "Consec");
  } catch (const Error&) {
    opened = false;
  }
  xbase::WorkArea* a = opened ? ws.current() : nullptr;
  // A table without the CSNO field counts as one that cannot be opened. It is closed again before
  // the message.
  if (!a || a->table().fieldIndex("CSNO") < 0) {
    if (a) ws.close("Consec");
    ws.selectArea(before);
    dialogs.info(TH("แฟ้มเลขลำดับไม่สามารถเปิดได้"), counterCaption());
    return Counter::NoCounter;
  }
  // The first record in key order; the counter table holds one record.
  a->goTop();
  // In read mode no lock is taken at all. A false REC_LOCK means the wait was given up, and
  // nothing is run.
  if (lock && !store.REC_LOCK(0)) {
    ws.close("Consec");
    ws.selectArea(before);
    return Counter::GaveUp;
  }
  try {
    fn(*a, a->table().fieldIndex("CSNO"));
  } catch (...) {
    ws.close("Consec");
    ws.selectArea(before);
    throw;
  }
  // Only the locking (write) path commits and releases; the read path never locked anything.
  if (lock) {
    a->commit();
    ws.unlockAll();
  }
  ws.close("Consec");
  ws.selectArea(before);
  return Counter::Done;
}

}  // namespace

KeyClock defaultKeyClock() {
  KeyClock c;
  // Ten milliseconds is one hundredth of a second, the key's finest unit, so the next try usually
  // reads a new hundredths value.
  c.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
  return c;
}

std::string CONSEC(store::TableStore& store, Dialogs& dialogs, const std::string& CDRV1, std::string_view cMode,
                   std::optional<double> nNumber) {
  // Only a mode starting with W or w writes. Any other text, including an empty one, only reads.
  const bool write = !cMode.empty() && (cMode[0] == 'W' || cMode[0] == 'w');
  std::string result = "000000";
  const Counter c = withCounter(store, dialogs, CDRV1, write, [&](xbase::WorkArea& a, int f) {
    const double n = a.table().number(f);
    // The value is read before any change, so "W" returns the number it took. Counter 41 gives
    // "000041" and stores 42, or stores nNumber when one is given.
    result = ZERO(n, 6);
    if (write) a.table().setNumber(f, nNumber ? *nNumber : n + 1);
  });
  // Any outcome but Done gives "000000", even when the callback never ran.
  return c == Counter::Done ? result : std::string("000000");
}

std::string orderKeyAt(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Milliseconds since the epoch are split: whole seconds go to local time, and the remainder
  // gives hundredths (987 ms gives 98). At 13:05:07 the seconds since midnight are 47107. The key
  // is then yyyymmdd followed by "47107" and "98", fifteen characters.
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &tm);
  const long sinceMidnight = tm.tm_hour * 3600L + tm.tm_min * 60L + tm.tm_sec;
  const long hundredths = static_cast<long>((ms % 1000) / 10);
  return std::string(date) + ZERO(static_cast<double>(sinceMidnight), 5) + ZERO(static_cast<double>(hundredths), 2);
}

bool orderKeyInData(xbase::WorkArea& data, const std::string& key) {
  xbase::Table& t = data.table();
  const int f = t.fieldIndex("INDENT");
  if (f < 0) return false;
  // Zero stands for "past the end", so the position can be restored below.
  const std::uint32_t keep = data.eof() ? 0 : data.recno();
  bool found = false;
  // Walks from the last record backwards. The unsigned counter stops after record 1, since the
  // loop also needs r >= 1.
  for (std::uint32_t r = data.recCount(); r >= 1 && !found; --r) {
    data.goTo(r);
    const std::string k = t.text(f);
    // Stops at the first non-blank key whose first eight characters, the date, sort before the
    // key's date. Blank keys are passed over.
    if (k.compare(0, 8, key, 0, 8) < 0 && k.find_first_not_of(' ') != std::string::npos) break;
    found = k.compare(0, key.size(), key) == 0;
  }
  // Restores the old record. When the area was past the end, going to the bottom and skipping one
  // puts it past the end again.
  if (keep) data.goTo(keep);
  else data.goBottom(), data.skip(1);
  return found;
}

std::string INDENT(store::TableStore& store, const KeyClock& clock) {
  xbase::Workspace& ws = store.workspace();
  // Either alias may be missing; a missing area is simply not checked.
  xbase::WorkArea* detail = ws.find("detail");
  xbase::WorkArea* data = ws.find("data");
  for (;;) {
    const std::string key = orderKeyAt(clock.now());
    bool used = false;
    if (detail) {
      // The seek moves `detail`, so its old record is loaded again when it was on one.
      const std::uint32_t keep = detail->eof() ? 0 : detail->recno();
      used = detail->seek(key);
      if (keep) detail->goTo(keep);
    }
    if (!used && data) used = orderKeyInData(*data, key);
    if (!used) {
      store.select("data");
      return key;
    }
    // The key is in use, so the loop waits and reads the clock again. Returning an unused key is
    // its only exit.
    clock.pause();
  }
}

bool docNoInData(xbase::WorkArea& data, const std::string& DOC_NO) {
  xbase::Table& t = data.table();
  const int f = t.fieldIndex("DOC_NO");
  if (f < 0) return false;
  // The buffer is committed before the scan reads the records.
  data.commit();
  const std::string wanted = rtrimmed(DOC_NO);
  bool found = false;
  // The scan visits every record. Once a match is found it stays found; only trailing blanks are
  // ignored.
  t.scan([&](std::uint32_t) {
    if (!found && rtrimmed(std::string(t.raw(f))) == wanted) found = true;
  });
  // scan leaves the buffer on the last record: load the current one again.
  if (!data.eof() && data.recno() >= 1) data.goTo(data.recno());
  return found;
}

TakenOrder takeOrderNumber(store::TableStore& store, Dialogs& dialogs, const std::string& CDRV1,
                           const KeyClock& clock, const std::function<void(xbase::RecordImage&)>& fill) {
  TakenOrder out;
  const Counter c = withCounter(store, dialogs, CDRV1, true, [&](xbase::WorkArea& counter, int f) {
    const double n = counter.table().number(f);
    out.DOC_NO = ZERO(n, 6);
    // The counter moves on and is committed before the in-use check, so a NumberInUse result still
    // leaves the next save a new number.
    counter.table().setNumber(f, n + 1);
    counter.commit();
    xbase::WorkArea* data = store.workspace().find("data");
    // Below 1000000 the counter has not come round yet: its numbers are new.
    if (n > 999999 && docNoInData(*data, out.DOC_NO)) {
      out.result = TakenOrder::Result::NumberInUse;
      return;
    }
    // The key is made while the counter's lock is held, so two stations cannot make the same key
    // at once.
    out.INDENT = INDENT(store, clock);
    store.select("data");
    // A blank record image of Data. `fill` runs first, then INDENT and DOC_NO are set, so `fill`
    // cannot override either of them.
    xbase::RecordImage image(data->table());
    if (fill) fill(image);
    image.setText(image.fieldIndex("INDENT"), out.INDENT);
    image.setText(image.fieldIndex("DOC_NO"), out.DOC_NO);
    if (!store.ADD_REC(0, image.bytes())) {
      // No order without its number: the counter goes back (its lock is
      // still this program's), so the number is not lost.
      counter.table().setNumber(f, n);
      counter.commit();
      out.result = TakenOrder::Result::GaveUp;
      return;
    }
    data->commit();  // its keys
    // The appended record's number is recorded only on the Saved path.
    out.recno = data->recno();
    out.result = TakenOrder::Result::Saved;
    // The order's own lock goes with the counter's below (unlockAll).
  });
  // The result starts as NoCounter, so a counter that could not be opened keeps it. A lock given
  // up becomes GaveUp.
  if (c == Counter::GaveUp) out.result = TakenOrder::Result::GaveUp;
  store.select("data");
  return out;
}

void registerOrderFunctions(xbase::FunctionRegistry& registry, store::TableStore& store, Dialogs& dialogs,
                            const std::string& CDRV1, const KeyClock& clock) {
  registry.registerFunction("CONSEC", [&store, &dialogs, &CDRV1](xbase::Args a) {
    // A missing or nil first argument reads ("R"). A non-nil second argument becomes nNumber.
    const std::string mode = a.empty() || a[0].isNil() ? std::string("R") : xbase::strArg(a, 0, "CONSEC");
    std::optional<double> n;
    if (a.size() > 1 && !a[1].isNil()) n = xbase::numArg(a, 1, "CONSEC");
    return xbase::Value::character(CONSEC(store, dialogs, CDRV1, mode, n));
  });
  // The clock is captured by value, unlike store and dialogs, which are captured by reference.
  registry.registerFunction("INDENT", [&store, clock](xbase::Args) {
    return xbase::Value::character(INDENT(store, clock));
  });
}

}  // namespace korvan::orders
