/*
 * Tests the document-number counter CONSEC and the order key INDENT: reading, taking and setting
 * the counter, its six-digit text, the message shown when its table is missing, and calling both
 * by name from expressions. Two tests fork processes against one installation directory. They
 * check that concurrent takers of numbers never share a number, and that concurrent order saves
 * never share a key or a number.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "batching/order_tables.h"
#include "orders/counter.h"
#include "order_fixture.h"
#include "xbase/db/bridge.h"
#include "xbase/expr/expr.h"

namespace korvan::orders {
namespace {

using testing::Installation;
using testing::TestClock;

TEST(Consec, ReadsTakesAndSetsTheCounter) {
  Installation inst;
  test::ScriptedDialogs dialogs;
  store::TableStore store(dialogs);
  inst.setCounter(41);
  // "R" shows the counter without moving it. "W" returns the current value and adds one. "W" with
  // a value returns the current value and stores the given one, so 42 is returned and 100 kept.
  EXPECT_EQ(CONSEC(store, dialogs, inst.d, "R"), "000041");
  EXPECT_EQ(inst.counter(), 41);
  EXPECT_EQ(CONSEC(store, dialogs, inst.d, "W"), "000041");
  EXPECT_EQ(inst.counter(), 42);
  EXPECT_EQ(CONSEC(store, dialogs, inst.d, "W", 100), "000042");
  EXPECT_EQ(inst.counter(), 100);
  inst.setCounter(1000005);
  EXPECT_EQ(CONSEC(store, dialogs, inst.d, "W"), "000005");  // six digits kept
  // The stored value is not cut to six digits: it goes on from 1000005 to 1000006.
  EXPECT_EQ(inst.counter(), 1000006);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(store.workspace().find("Consec"), nullptr);  // closed again
}

TEST(Consec, MissingCounterSaysSoAndGivesZeros) {
  Installation inst;
  test::ScriptedDialogs dialogs;
  store::TableStore store(dialogs);
  std::filesystem::remove(inst.dir / "Consec.DBF");
  // Without Consec.DBF no number is taken: the call returns six zeros and shows exactly one
  // message.
  EXPECT_EQ(CONSEC(store, dialogs, inst.d, "W"), "000000");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, TH("แฟ้มเลขลำดับไม่สามารถเปิดได้"));
  EXPECT_EQ(dialogs.shown[0].caption, TH("  ส่วนกำหนดเลขลำดับ"));
}

TEST(Indent, KeyIsDateSecondsAndHundredths) {
  TestClock clock;
  // The key is eight date digits, five digits of seconds in the day and two of hundredths; after
  // this shift 125 s and 50 hundredths remain, hence the ending 0012550.
  clock.t += std::chrono::seconds(125) - std::chrono::hours(8) + std::chrono::milliseconds(500);
  EXPECT_EQ(orderKeyAt(clock.t), "202612150012550");
  clock.t += std::chrono::milliseconds(9);  // the hundredths are cut, never carried into the seconds
  EXPECT_EQ(orderKeyAt(clock.t), "202612150012550");
}

TEST(Indent, SkipsKeysOfSavedBatchesAndSavedOrders) {
  Installation inst;
  TestClock clock;
  // The two keys lie one hundredth apart, 10 ms.
  const std::string first = orderKeyAt(clock.t);
  const std::string second = orderKeyAt(clock.t + std::chrono::milliseconds(10));
  // The first key is held by a saved batch in Detail, the second by an order in data that has no
  // batch yet.
  inst.addRecord("Detail", {{"INDENT", first}, {"BATCH", "01"}});
  test::ScriptedDialogs dialogs;
  store::TableStore store(dialogs);
  ASSERT_TRUE(batching::openOrderTables(store, inst.settings));
  // An order saved without any batch yet holds the next key.
  store.select("data");
  ASSERT_TRUE(store.ADD_REC(0));
  store.current()->table().setText(store.current()->table().fieldIndex("INDENT"), second);
  store.current()->commit();
  store.unlockAll();
  KeyClock kc = clock.keyClock();
  // INDENT steps one hundredth at a time past both keys in use, so it returns the key 20 ms on.
  EXPECT_EQ(INDENT(store, kc), orderKeyAt(clock.t + std::chrono::milliseconds(20)));
  // The call leaves the data work area selected, as it was before.
  EXPECT_EQ(store.current()->alias(), "data");
}

TEST(Consec, CallableByNameFromExpressions) {
  Installation inst;
  inst.setCounter(7);
  test::ScriptedDialogs dialogs;
  store::TableStore store(dialogs);
  ASSERT_TRUE(batching::openOrderTables(store, inst.settings));
  TestClock clock;
  KeyClock kc = clock.keyClock();
  xbase::FunctionRegistry registry;
  // registerOrderFunctions binds CONSEC and INDENT to this store, these dialogs and this clock,
  // and expressions reach them through ctx.functions.
  registerOrderFunctions(registry, store, dialogs, inst.settings.CDRV1, kc);
  xbase::Context ctx;
  ctx.functions = &registry;
  EXPECT_EQ(xbase::evaluate("CONSEC('W')", ctx).str(), "000007");
  // The 'W' call took 7, so reading now shows 8.
  EXPECT_EQ(xbase::evaluate("CONSEC('R')", ctx).str(), "000008");
  EXPECT_EQ(xbase::evaluate("INDENT()", ctx).str(), orderKeyAt(clock.t));
}

// Runs `child` in `n` processes at once and waits for them; true when all
// ended with 0.
template <class Fn>
bool inProcesses(int n, Fn child) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    pid_t p = fork();
    // The child leaves through _exit with its function's result, so it never returns into the test
    // run copied from the parent; the exit code is the child's verdict.
    if (p == 0) _exit(child(i));
    pids.push_back(p);
  }
  bool ok = true;
  for (pid_t p : pids) {
    int st = 0;
    waitpid(p, &st, 0);
    // A child that crashed or exited nonzero makes the result false, but every child is still
    // waited for.
    ok = ok && WIFEXITED(st) && WEXITSTATUS(st) == 0;
  }
  return ok;
}

TEST(Consec, TwoProcessesNeverGetTheSameNumber) {
  Installation inst;
  constexpr int kEach = 150;
  // Each process writes its numbers to its own file, since the parent sees nothing of the children
  // but the directory and their exit codes.
  ASSERT_TRUE(inProcesses(2, [&](int i) {
    test::ScriptedDialogs dialogs;
    store::TableStore store(dialogs);
    std::ofstream out(inst.dir / ("numbers" + std::to_string(i)));
    for (int k = 0; k < kEach; ++k) out << CONSEC(store, dialogs, inst.d, "W") << "\n";
    // A shown message means a counter open failed, reported as exit code 1.
    return dialogs.shown.empty() ? 0 : 1;
  }));
  std::set<std::string> all;
  for (int i = 0; i < 2; ++i) {
    std::ifstream in(inst.dir / ("numbers" + std::to_string(i)));
    for (std::string line; std::getline(in, line);) EXPECT_TRUE(all.insert(line).second) << line << " given twice";
  }
  EXPECT_EQ(all.size(), 2u * kEach);
  // The counter starts at 1 in a fresh installation, and each of the 300 takes adds one.
  EXPECT_EQ(inst.counter(), 1 + 2 * kEach);
}

// Both processes read the same stopped clock, so that every key they make
// first is the same one: only the look-up under the counter's lock keeps the
// orders apart.
TEST(OrderSaving, TwoProcessesSavingAtOnceGetTwoOrdersAndTwoKeys) {
  Installation inst;
  constexpr int kEach = 15;
  ASSERT_TRUE(inProcesses(2, [&](int) {
    test::ScriptedDialogs dialogs;
    store::TableStore store(dialogs);
    xbase::Memvars vars;
    TestClock clock;
    OrderScreen screen(store, dialogs, inst.settings, inst.runtime, vars, clock.keyClock());
    // Exit codes 2, 3 and 4 tell apart a failed open, a failed save and a shown message.
    if (!screen.open(6)) return 2;
    for (int k = 0; k < kEach; ++k) {
      screen.PROCEDIT(true);
      screen.CTRUCK = "T1";
      screen.CCOMPANY = "C1";
      screen.CPRODUCT = "F1";
      screen.CQTY = 1;
      if (!screen.PROCSAVE()) return 3;
    }
    return dialogs.shown.empty() ? 0 : 4;
  }));
  // Once both children have ended, Data.DBF is opened afresh. Each of the 30 saves must have given
  // a distinct INDENT and a distinct DOC_NO.
  auto a = xbase::WorkArea::open(inst.d + "Data.DBF", "data", false, true);
  std::set<std::string> keys, numbers;
  for (a->goTop(); !a->eof(); a->skip()) {
    keys.insert(a->table().text(a->table().fieldIndex("INDENT")));
    numbers.insert(a->table().text(a->table().fieldIndex("DOC_NO")));
  }
  EXPECT_EQ(a->recCount(), 2u * kEach);
  EXPECT_EQ(keys.size(), 2u * kEach);
  EXPECT_EQ(numbers.size(), 2u * kEach);
}

}  // namespace
}  // namespace korvan::orders
