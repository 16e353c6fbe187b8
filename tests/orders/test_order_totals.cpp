// An order's actual totals, whichever way its batches came: written by a run,
// corrected or marked deleted on the order screen, shown again. Every path
// leaves the totals the sum of the batches not marked deleted, as the files
// hold them, and showing the order writes nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "batching/order_fixture.h"
#include "batching/rig.h"
#include "orders/order_screen.h"
#include "xbase/db/dbf.h"
#include "xbase/expr/memvars.h"

namespace korvan::orders {
namespace {

using batching::testing::FakePlant;
using batching::testing::OrderFixture;
using batching::testing::QuietDialogs;
using batching::testing::Rig;

std::string fileContents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The order's 13 actual totals as Data holds them, and the sum of its batches
// not marked deleted as Detail holds them, each as its field's text.
struct Stored {
  std::vector<std::string> order, batches;
};
Stored stored(const std::string& dir) {
  static const char* const names[] = {"AGG_1A", "AGG_2A", "AGG_3A", "AGG_4A", "CEM_1A", "CEM_2A", "CEM_3A",
                                      "CEM_4A", "WAT_1A", "ADD_1A", "ADD_2A", "ADD_3A", "ADD_4A"};
  auto data = xbase::Table::open(dir + "Data.DBF", xbase::Table::Mode::ReadOnly);
  auto detail = xbase::Table::open(dir + "Detail.DBF", xbase::Table::Mode::ReadOnly);
  data->load(1);
  const std::string key = data->text(data->fieldIndex("INDENT"));
  Stored s;
  for (const char* n : names) {
    const int f = data->fieldIndex(n);
    double sum = 0;
    for (std::uint32_t r = 1; r <= detail->recCount(); ++r) {
      detail->load(r);
      if (!detail->deleted() && detail->text(detail->fieldIndex("INDENT")) == key)
        sum += detail->number(detail->fieldIndex(n));
    }
    s.order.push_back(data->text(f));
    s.batches.push_back(xbase::formatNumber(sum, data->field(f).width, data->field(f).decimals));
  }
  return s;
}

TEST(OrderTotals, RunCorrectionsAndDisplayAgreeWithTheBatches) {
  Rig r;
  r.set.CMACHINE = "0";
  // An additive scale of thousandths: the batches weigh 7.503 kg and the
  // like, stored with two decimals.
  r.tune = [](FakePlant& p) {
    p.dec[4] = 3;
    p.feed[4] = 0.337;
    p.inflight[4] = 0.0013;
  };
  OrderFixture tables;
  tables.configure(r.set);
  tables.create(r.rec.order, "D1", 4);
  const std::string dir = tables.dir.path().string() + "/";
  {
    ASSERT_TRUE(tables.open(r.set, "D1"));
    batching::TableRunRecords records(tables.store);
    r.plant = std::make_unique<FakePlant>(r.rt, r.set.VMIXTYPE);
    r.tune(*r.plant);
    r.eng = std::make_unique<batching::Engine>(r.set, r.rt, *r.plant, r.clock, r.obs, &records);
    ASSERT_EQ(r.eng->open(true), batching::Engine::Opened::Running);
    ASSERT_TRUE(r.runToEnd());
    r.eng->close();
    tables.store.closeAll();
  }
  Stored after = stored(dir);
  EXPECT_EQ(after.order, after.batches) << "the run's totals";

  QuietDialogs dialogs;
  store::TableStore store(dialogs);
  Runtime rt;
  xbase::Memvars vars;
  OrderScreen screen(store, dialogs, r.set, rt, vars);
  ASSERT_TRUE(screen.open(6));
  std::string data = fileContents(dir + "Data.DBF");
  screen.PRODISP();
  EXPECT_EQ(fileContents(dir + "Data.DBF"), data) << "showing the order after the run";

  const std::vector<BatchRow> rows = screen.batchRows();
  ASSERT_EQ(rows.size(), 3u);
  Materials w = rows[1].actual;
  w[0] += 12.345;
  w[9] -= 0.004;
  ASSERT_TRUE(screen.DETEDIT(rows[1].recno, rows[1].BATCH, rows[1].TIME, rows[1].QTY, w));
  after = stored(dir);
  EXPECT_EQ(after.order, after.batches) << "after a correction";
  ASSERT_TRUE(screen.DETDELE(rows[2].recno));
  // A batch marked deleted and then corrected counts for nothing.
  w = rows[2].actual;
  w[9] += 1.111;
  ASSERT_TRUE(screen.DETEDIT(rows[2].recno, rows[2].BATCH, rows[2].TIME, rows[2].QTY, w));
  after = stored(dir);
  EXPECT_EQ(after.order, after.batches) << "after marking deleted and correcting";

  data = fileContents(dir + "Data.DBF");
  screen.PRODISP();
  EXPECT_EQ(fileContents(dir + "Data.DBF"), data) << "showing the order after the corrections";
  for (std::size_t i = 0; i < 13; ++i)
    EXPECT_EQ(xbase::formatNumber(screen.CA[i], 10, 2), after.order[i]) << "the totals shown, material " << i;
}

}  // namespace
}  // namespace korvan::orders
