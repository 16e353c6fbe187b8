// A run's start up to its first tick, table side: the order tables opened as
// the order screen opens them and the order found by its document number
// (what korvan-admin run does before the port), over 10,000, 100,000 and
// 1,000,000 orders. Arg 2: 0 the latest order (a run's usual case), 1 an
// order half way back, 2 a number no order has.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "bench_support.h"
#include "batching/order_tables.h"
#include "store/layouts.h"
#include "store/table_store.h"
#include "xbase/db/workarea.h"

namespace {

using namespace korvan;
namespace kb = korvan::bench;

[[maybe_unused]] const bool kContext = kb::addLoadContext();

long docNo(long order) { return (order - 1) % 999999 + 1; }

struct NoDialogs final : Dialogs {
  void message(MessageKind, const std::string&, const std::string&) override {}
  bool askYesNo(const std::string&, const std::string&) override { return false; }
};

// An installation with `orders` orders, one a minute, DOC_NO 000001 up (after
// 999999 the counter starts again at 000001, as six digits do).
const std::string& installation(long orders) {
  static std::map<long, std::string> made;
  auto it = made.find(orders);
  if (it != made.end()) return it->second;
  const std::string dir = kb::tempDir("korvan-bench-runstart") + "/" + std::to_string(orders) + "/";
  std::filesystem::create_directories(dir);
  store::createInstallation(dir, dir);
  {
    // One record made through the engine, then copied with its keys changed.
    auto a = xbase::WorkArea::open(dir + "Data.DBF", "data", true);
    xbase::Table& t = a->table();
    a->append(false);
    t.setText(t.fieldIndex("PRODUCT"), "F1");
    t.setNumber(t.fieldIndex("QTY"), 3);
    a->commit();
    std::string rec = t.buffer();
    const xbase::Field& no = t.field(t.fieldIndex("DOC_NO"));
    const xbase::Field& date = t.field(t.fieldIndex("DOC_DATE"));
    const xbase::Field& time = t.field(t.fieldIndex("DOC_TIME"));
    const xbase::Field& indent = t.field(t.fieldIndex("INDENT"));
    std::string all;
    const long chunk = 100000;
    for (long i = 0; i < orders; ++i) {
      const long day = i / 600, minute = i % 600;
      char b[32];
      std::snprintf(b, sizeof b, "%06ld", docNo(i + 1));
      std::memcpy(rec.data() + no.offset, b, 6);
      std::snprintf(b, sizeof b, "%04ld%02ld%02ld", 2000 + day / 336, day / 28 % 12 + 1, day % 28 + 1);
      std::memcpy(rec.data() + date.offset, b, 8);
      const std::string ymd(b, 8);
      std::snprintf(b, sizeof b, "%02ld:%02ld:00", 6 + minute / 60, minute % 60);
      std::memcpy(rec.data() + time.offset, b, 8);
      std::snprintf(b, sizeof b, "%s%05ld00", ymd.c_str(), (6 * 60 + minute) * 60);
      std::memcpy(rec.data() + indent.offset, b, 15);
      all += rec;
      if ((i + 1) % chunk == 0 || i + 1 == orders) {
        const uint64_t at = static_cast<uint64_t>(t.headerLen()) +
                            static_cast<uint64_t>(i + 1 - static_cast<long>(all.size() / rec.size())) * rec.size();
        t.file().writeAt(at, all.data(), all.size());
        all.clear();
      }
    }
    unsigned char cnt[4];
    for (int k = 0; k < 4; ++k) cnt[k] = static_cast<unsigned char>(orders >> (8 * k));
    t.file().writeAt(4, cnt, 4);
    a.reset();
    auto b = xbase::WorkArea::open(dir + "Data.DBF", "data", true);
    b->createIndex(dir + "data.NTX", "dtos(doc_date)+doc_time+indent");
  }
  return made.emplace(orders, dir).first->second;
}

void BM_RunStart(benchmark::State& state) {
  const long orders = state.range(0);
  const std::string& dir = installation(orders);
  char no[16];
  std::snprintf(no, sizeof no, "%06ld", state.range(1) == 0 ? docNo(orders) : state.range(1) == 1 ? docNo(orders / 2) : 0L);
  Settings s;
  s.CDRV1 = s.CDRV2 = dir;
  NoDialogs dialogs;
  for (auto _ : state) {
    store::TableStore store(dialogs);
    if (!batching::openOrderTables(store, s)) {
      state.SkipWithError("the order tables did not open");
      break;
    }
    const bool found = batching::seekOrder(store, no);
    if (found != (state.range(1) != 2)) state.SkipWithError("the order was not found as expected");
    store.closeAll();
  }
  kb::noteLoad(state);
}
BENCHMARK(BM_RunStart)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace
