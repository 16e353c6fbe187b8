#pragma once
// The document-number counter (CONSEC) and the order key (INDENT).
//
// The counter is the numeric field CSNO of the first record of the table
// Consec in the code-table directory. Every number is taken under that
// record's lock; the same lock also serialises the making of order keys and
// the append of a new order (takeOrderNumber), so that two stations saving
// at once can neither share a document number nor an order key.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/dialogs.h"
#include "store/table_store.h"
#include "xbase/db/record_image.h"
#include "xbase/expr/functions.h"

namespace korvan::orders {

// The wall clock and the pause that order keys use (tests drive both).
struct KeyClock {
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  std::function<void()> pause = [] {};  // one hundredth of a second by default (see defaultKeyClock)
};
KeyClock defaultKeyClock();

// "R": the number the next saved order receives, six digits. "W": takes that
// number and moves the counter to nNumber when given, else one on. Counter
// values beyond 999999 keep their last six digits. When the counter cannot
// be opened: "แฟ้มเลขลำดับไม่สามารถเปิดได้" and "000000"; when the operator gives
// up waiting for the counter's lock, "W" takes nothing and gives "000000".
// The selected work area is the same after the call.
std::string CONSEC(store::TableStore& store, Dialogs& dialogs, const std::string& CDRV1, std::string_view cMode,
                   std::optional<double> nNumber = std::nullopt);

// A key no saved batch (work area `detail`) and no saved order (work area
// `data`) carries yet: date yyyymmdd, seconds since midnight (5 digits),
// hundredths (2 digits). Leaves `data` selected. Both areas must be open.
std::string INDENT(store::TableStore& store, const KeyClock& clock);
// The key made from one moment of the wall clock (local time).
std::string orderKeyAt(std::chrono::system_clock::time_point t);
// True when a saved order carries `key`. Orders are appended in the order
// their keys were made (under the counter's lock), so only the orders of the
// key's day at the end of the file are read.
bool orderKeyInData(xbase::WorkArea& data, const std::string& key);

// What happened when a new order was taken.
struct TakenOrder {
  // GaveUp: the operator gave up waiting for the counter or for the append;
  // the counter is as it was and no order was added.
  enum class Result { Saved, NumberInUse, NoCounter, GaveUp } result = Result::NoCounter;
  std::string DOC_NO;   // the counter's number (six digits)
  std::string INDENT;   // the new order's key (Saved)
  std::uint32_t recno = 0;  // the new Data record (Saved)
};
// One step under the counter's lock: takes the counter's number, and, unless
// a saved order already carries it (possible only once the counter has
// wrapped past 999999), makes the order key and appends the order to `data`
// in one write: a blank record filled by `fill`, with DOC_NO and INDENT set,
// so that other stations never see the order in part. The counter moves on
// in either case, so that the next save tries the next number. `data` is
// left selected on the new order.
TakenOrder takeOrderNumber(store::TableStore& store, Dialogs& dialogs, const std::string& CDRV1, const KeyClock& clock,
                           const std::function<void(xbase::RecordImage&)>& fill = {});

// True when an order in `data` carries document number DOC_NO (trailing
// blanks ignored). Reads every order; the position of `data` is kept.
bool docNoInData(xbase::WorkArea& data, const std::string& DOC_NO);

// Registers CONSEC and INDENT for expression texts. store, dialogs and CDRV1
// must outlive the registry's use; the clock is copied.
void registerOrderFunctions(xbase::FunctionRegistry& registry, store::TableStore& store, Dialogs& dialogs,
                            const std::string& CDRV1, const KeyClock& clock);

}  // namespace korvan::orders
