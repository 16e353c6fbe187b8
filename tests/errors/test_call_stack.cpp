// The error report names the function an error arose in, even though the
// handler runs further out, and lists the open tables.
#include <gtest/gtest.h>

#include <filesystem>

#include "errors/call_stack.h"
#include "errors/error_handler.h"
#include "store/open_tables_report.h"
#include "support/temp_dir.h"
#include "xbase/db/workarea.h"
#include "xbase/error.h"

using namespace korvan;

namespace {

// Keeps the stack list the handler passes to the dialog and answers Default, so guarded returns
// its fallback instead of quitting.
class Answer : public ErrorDialog {
 public:
  ErrorAction ask(const ErrorDialogRequest& r) override {
    stack = r.stackList;
    return ErrorAction::Default;
  }
  void fallbackStop(const std::string&) override {}
  std::vector<std::string> stack;
};

// canDefault is set so that Default is an answer the handler accepts for this record.
[[noreturn]] void fail() {
  ErrorRecord rec;
  rec.genCode = 1;
  rec.severity = 2;
  rec.subsystem = "TEST";
  rec.canDefault = true;
  throw Error(rec);
}

void inner() {
  KORVAN_FRAME("INNER");
  fail();
}

void outer() {
  KORVAN_FRAME("OUTER");
  inner();
}

TEST(CallStack, KeptFromTheThrowUntilTheHandlerTakesIt) {
  test::TempDir tmp;
  Answer answer;
  ErrorHandler handler(answer, tmp / "Error.log");
  handler.context().systemFacts = false;
  // The handler is installed only for this test and removed again afterwards, so later tests see
  // no handler.
  ERRORSYS(&handler);
  {
    KORVAN_FRAME("MAIN");
    // The Error is thrown in INNER but caught out here, after the INNER and OUTER frames have
    // unwound. The handler still receives all three frames, innermost first.
    guarded([] { outer(); return 0; }, 0);
  }
  ERRORSYS(nullptr);
  ASSERT_EQ(answer.stack.size(), 3u);
  EXPECT_NE(answer.stack[0].find("test_call_stack => INNER("), std::string::npos) << answer.stack[0];
  EXPECT_NE(answer.stack[1].find("=> OUTER("), std::string::npos);
  EXPECT_NE(answer.stack[2].find("=> MAIN("), std::string::npos);
  // The same frames appear in Error.log with the "Called from:" prefix.
  const std::string log = test::readBytes(tmp / "Error.log");
  EXPECT_NE(log.find("   Called from: test_call_stack => INNER("), std::string::npos);
  // Taken once: the live stack (empty here) is what the next error sees.
  EXPECT_TRUE(takeCallStack().empty());
}

// Both work areas open the same DBF. Area 1 (Alpha) gets an index set as its controlling order.
// selectArea(2) then makes area 2 current, so Beta is the selected one and Alpha is not.
TEST(CallStack, OpenTablesInTheReport) {
  test::TempDir tmp;
  const std::string dir = tmp.path().string() + "/";
  xbase::Table::create(dir + "A.DBF", {{"CODE", 'C', 4, 0}});
  xbase::Workspace ws;
  xbase::WorkArea* a = ws.open(dir + "A.DBF", "Alpha", false);
  a->createIndex(dir + "A.NTX", "code");
  a->setOrder(1);
  ws.selectArea(2);
  ws.open(dir + "A.DBF", "Beta", false);
  // The report lists areas in order, and each order carries its key expression, its name (taken
  // from the index file) and whether it controls.
  auto r = store::describeWorkAreas(ws);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].alias, "Alpha");
  EXPECT_FALSE(r[0].selected);
  ASSERT_EQ(r[0].orders.size(), 1u);
  EXPECT_EQ(r[0].orders[0].key, "code");
  EXPECT_EQ(r[0].orders[0].name, "A");
  EXPECT_TRUE(r[0].orders[0].controlling);
  EXPECT_EQ(r[1].area, 2);
  EXPECT_TRUE(r[1].selected);
  EXPECT_TRUE(r[1].eof);
}

}  // namespace
