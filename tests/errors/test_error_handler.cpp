/*
 * Tests for ErrorHandler and the functions around it. They check which error records are answered
 * silently with Default, how the dialog request's buttons and default button are chosen, the
 * Error.log text it writes, and how Retry, re-entry and faults inside the handler are treated.
 * ScriptedErrorDialog stands in for the real dialog: it answers from a queue and records every
 * request and fallback stop, and the Handler fixture builds one handler per test on a temporary
 * directory. Later tests install a handler with ERRORSYS and run callables through guarded(), with
 * setQuitFunction swapped out so a Quit answer does not end the test process.
 */
#include "errors/error_handler.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "errors/divide.h"
#include "support/fake_env.h"
#include "support/temp_dir.h"

using namespace korvan;
using korvan::test::readBytes;
using korvan::test::TempDir;

namespace {

// Answers the error dialog from a script and records what it was asked.
class ScriptedErrorDialog : public ErrorDialog {
 public:
  // The request is recorded before the duringAsk hook runs, so a test can re-enter the handler or
  // throw from inside the dialog. An empty answer queue answers Quit.
  ErrorAction ask(const ErrorDialogRequest& r) override {
    requests.push_back(r);
    if (duringAsk) duringAsk();
    ErrorAction a = answers.empty() ? ErrorAction::Quit : answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
  void fallbackStop(const std::string& text) override { stops.push_back(text); }

  std::deque<ErrorAction> answers;
  std::vector<ErrorDialogRequest> requests;
  std::vector<std::string> stops;
  std::function<void()> duringAsk;
};

// Every record is DBFNTX/1001 "Open error" on CUSTOMER.DBF. With os 2 this gives the text "(DOS
// Error 2) DBFNTX/1001  Open error: CUSTOMER.DBF" that later tests expect.
ErrorRecord record(int gen, int os = 0, bool canRetry = false, bool canDefault = false) {
  ErrorRecord r;
  r.genCode = gen;
  r.osCode = os;
  r.subsystem = "DBFNTX";
  r.subCode = 1001;
  r.description = "Open error";
  r.fileName = "CUSTOMER.DBF";
  r.canRetry = canRetry;
  r.canDefault = canDefault;
  return r;
}

class Handler : public ::testing::Test {
 protected:
  Handler() : handler(dialog, dir / "Error.log") { handler.context().systemFacts = false; }
  std::string log() const { return readBytes(dir / "Error.log"); }

  TempDir dir;
  ScriptedErrorDialog dialog;
  ErrorHandler handler;
};

// Rules traced by the table: a division by zero is always silent. An open with os 32 or 5, or an
// append lock, is silent and counts as a network refusal only when the record can take a default.
// An open with os 2 is never silent. So {kErrOpen, 32, false} asks the dialog and is not a
// refusal.
TEST_F(Handler, SilentRules) {
  struct Case {
    int gen, os;
    bool canDefault;
    bool silent, network;
  } cases[] = {
      {kErrDivZero, 0, false, true, false},
      {kErrOpen, 32, true, true, true},
      {kErrOpen, 5, true, true, true},
      {kErrOpen, 2, true, false, false},    // a missing file is a real error
      {kErrOpen, 32, false, false, false},  // only when the open can take a default
      {kErrAppendLock, 0, true, true, true},
      {kErrAppendLock, 0, false, false, false},
  };
  for (const Case& c : cases) {
    dialog.requests.clear();
    ErrorAction a = handler.handle(record(c.gen, c.os, false, c.canDefault));
    // Silent means the dialog is never asked; every silent case must also come back as Default.
    EXPECT_EQ(dialog.requests.empty(), c.silent) << c.gen << "/" << c.os;
    if (c.silent) {
      EXPECT_EQ(a, ErrorAction::Default);
    }
    EXPECT_EQ(ErrorHandler::isNetworkRefusal(record(c.gen, c.os, false, c.canDefault)), c.network)
        << c.gen << "/" << c.os;
  }
}

// Silent errors must not create Error.log at all.
TEST_F(Handler, SilentErrorsWriteNoLog) {
  handler.handle(record(kErrDivZero));
  handler.handle(record(kErrOpen, 32, false, true));
  EXPECT_FALSE(std::filesystem::exists(dir / "Error.log"));
}

TEST(ErrorDialogButtons, OrderAndDefault) {
  using A = ErrorAction;
  struct Case {
    bool retry, def;
    std::vector<A> buttons;
  } cases[] = {
      {true, true, {A::Retry, A::Quit, A::Default}},
      {true, false, {A::Retry, A::Quit}},
      {false, true, {A::Quit, A::Default}},
      {false, false, {A::Quit}},
  };
  for (const Case& c : cases) {
    // Only the allowed buttons appear, always in the order Retry, Quit, Default, and defaultButton
    // indexes Quit. For example, Retry plus Default gives index 1.
    ErrorDialogRequest r = dialogRequest(record(21, 2, c.retry, c.def), {});
    EXPECT_EQ(r.buttons, c.buttons);
    EXPECT_EQ(r.buttons.at(r.defaultButton), A::Quit);
  }
}

TEST_F(Handler, ReportedErrorWritesLogAndAsks) {
  ErrorRecord r = record(kErrOpen, 2, true, true);
  // Args are written to the log numbered from 1, with their type letter before the value.
  r.args = std::vector<ErrorArg>{{'C', "CUSTOMER"}, {'N', "12"}};
  handler.context().callStack = {"orders.cpp => SAVEORDER(120)", "main.cpp => MAIN(14)"};
  dialog.answers = {ErrorAction::Default};
  EXPECT_EQ(handler.handle(r), ErrorAction::Default);
  ASSERT_EQ(dialog.requests.size(), 1u);
  EXPECT_EQ(dialog.requests[0].message, "   Error description: (DOS Error 2) DBFNTX/1001  Open error: CUSTOMER.DBF");
  EXPECT_EQ(dialog.requests[0].stackList,
            (std::vector<std::string>{"   Called from: orders.cpp => SAVEORDER(120)",
                                      "   Called from: main.cpp => MAIN(14)"}));

  const std::string text = log();
  ASSERT_FALSE(text.empty());
  // The log ends in a 0x1A byte. rfind with position 0 checks that the text starts with the
  // Application section.
  EXPECT_EQ(text.back(), '\x1A');
  EXPECT_EQ(text.rfind("Application\r\n===========\r\n   Path and name: ", 0), 0u);
  for (const char* part : {"\r\n   Error description: (DOS Error 2) DBFNTX/1001  Open error: CUSTOMER.DBF\r\n",
                           "\r\n   Args:\r\n     [   1] = C   CUSTOMER\r\n     [   2] = N   12\r\n",
                           "\r\n\r\nStack Calls\r\n===========\r\n   Called from: orders.cpp => SAVEORDER(120)\r\n",
                           "\r\n\r\nSystem\r\n======\r\n", "\r\n\r\nVariables in use\r\n================\r\n",
                           "\r\n\r\nLinked RDDs\r\n===========\r\n   DBFNTX\r\n",
                           "\r\n\r\nDataBases in use\r\n================\r\n",
                           "\r\n\r\nClasses in use:\r\n===============\r\n",
                           "\r\n\r\nMemory Analysis\r\n===============\r\n"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  // Every line ends in CR LF.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      // Every '\n' in the log must be preceded by '\r'.
      ASSERT_EQ(text[i - 1], '\r');
    }
}

TEST_F(Handler, LogIsReplacedAndRulesHoldAfterADefault) {
  // The division by zero between the two reported errors is silent, so it uses up none of the two
  // queued answers.
  dialog.answers = {ErrorAction::Default, ErrorAction::Default};
  ErrorRecord first = record(kErrOpen, 2, false, true);
  first.description = "FIRST";
  handler.handle(first);
  // After a Default, a division by zero is again silent ...
  EXPECT_EQ(handler.handle(record(kErrDivZero)), ErrorAction::Default);
  EXPECT_EQ(dialog.requests.size(), 1u);
  // ... and another error asks again and replaces the report.
  ErrorRecord second = record(kErrOpen, 2, false, true);
  second.description = "SECOND";
  handler.handle(second);
  EXPECT_EQ(dialog.requests.size(), 2u);
  // The second report replaces the file rather than being appended to it, so FIRST is gone.
  EXPECT_EQ(log().find("FIRST"), std::string::npos);
  EXPECT_NE(log().find("SECOND"), std::string::npos);
}

TEST_F(Handler, RetryOnlyOnceTheMessageLoopRuns) {
  dialog.answers = {ErrorAction::Retry, ErrorAction::Retry, ErrorAction::Default};
  ErrorRecord r = record(kErrOpen, 2, true, false);
  // This record allows Retry but not Default. Before setMessageLoopRunning(true), a Retry answer
  // is turned into Quit; after it, Retry passes through. The third answer, Default, is not
  // allowed, so it becomes Quit too.
  EXPECT_EQ(handler.handle(r), ErrorAction::Quit);  // during start-up
  handler.setMessageLoopRunning(true);
  EXPECT_EQ(handler.handle(r), ErrorAction::Retry);
  // An answer the record does not allow is never passed on.
  EXPECT_EQ(handler.handle(r), ErrorAction::Quit);
}

TEST_F(Handler, ReentryFromTheDialogQuits) {
  ErrorAction inner = ErrorAction::Default;
  dialog.answers = {ErrorAction::Default};
  // The hook clears itself first so it runs only once. The nested handle call happens while the
  // dialog is open: it returns Quit without asking again, so only one request is recorded, while
  // the outer call still returns its own Default answer.
  dialog.duringAsk = [&] {
    dialog.duringAsk = nullptr;
    inner = handler.handle(record(kErrOpen, 2, true, true));
    // Silent rules still hold inside the dialog.
    EXPECT_EQ(handler.handle(record(kErrDivZero)), ErrorAction::Default);
  };
  EXPECT_EQ(handler.handle(record(kErrOpen, 2, true, true)), ErrorAction::Default);
  EXPECT_EQ(inner, ErrorAction::Quit);
  EXPECT_EQ(dialog.requests.size(), 1u);
}

TEST_F(Handler, FaultInsideTheHandlerFallsBackToAStopBox) {
  // An Error thrown from inside the dialog makes the handler return Quit and show one fallback
  // stop. Its text is the error text, then " from Errorsys, line:", then exactly three more
  // characters.
  dialog.duringAsk = [] { throw Error(record(kErrOpen, 2)); };
  EXPECT_EQ(handler.handle(record(kErrOpen, 2, true, true)), ErrorAction::Quit);
  ASSERT_EQ(dialog.stops.size(), 1u);
  const std::string& s = dialog.stops[0];
  EXPECT_EQ(s.rfind("(DOS Error 2) DBFNTX/1001  Open error: CUSTOMER.DBF from Errorsys, line:", 0), 0u) << s;
  EXPECT_EQ(s.size(), std::string("(DOS Error 2) DBFNTX/1001  Open error: CUSTOMER.DBF from Errorsys, line:").size() + 3);
  // The handler is in force again afterwards.
  dialog.duringAsk = nullptr;
  dialog.answers = {ErrorAction::Default};
  EXPECT_EQ(handler.handle(record(kErrOpen, 2, false, true)), ErrorAction::Default);
}

TEST(ErrorLogFile, UnwritableLogIsIgnored) {
  TempDir dir;
  ScriptedErrorDialog dialog;
  // The log path lies in a directory that does not exist. The failed write is ignored, and the
  // dialog is still asked.
  ErrorHandler handler(dialog, dir / "missing" / "Error.log");
  handler.context().systemFacts = false;
  dialog.answers = {ErrorAction::Default};
  EXPECT_EQ(handler.handle(record(kErrOpen, 2, false, true)), ErrorAction::Default);
  EXPECT_EQ(dialog.requests.size(), 1u);
}

TEST(ErrorLogFile, SectionsTheProgramFills) {
  ErrorLogContext ctx;
  ctx.systemFacts = false;
  // Now is 3·3600 + 25·60 + 7 s after start, which is reported as "3 hours 25 mins 7 secs " with a
  // trailing space. The three window titles include one repeat, and the report gives a count of 2,
  // listing them as Korvan then Order.
  ctx.started = std::chrono::steady_clock::time_point{};
  ctx.now = ctx.started + std::chrono::seconds(3 * 3600 + 25 * 60 + 7);
  ctx.windowTitles = [] { return std::vector<std::string>{"Korvan", "Order", "Korvan"}; };
  WorkAreaReport area;
  area.area = 2;
  area.selected = true;
  area.alias = "DATA";
  area.rddName = "DBFNTX";
  area.recNo = 15;
  area.recCount = 120;
  area.eof = true;
  // The controlling order is marked with "=>". The relation is listed with its number, starting at
  // 1.
  area.orders = {{"INDENT", "DATA", true}, {"CDOC_NO", "DATA_D", false}};
  area.relations = {{"CUSCODE", "CUSTOMER"}};
  ctx.workAreas = [area] { return std::vector<WorkAreaReport>{area}; };
  std::vector<std::string> lines = errorLogLines(record(kErrOpen), ctx);
  auto has = [&lines](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("   Time from start: 3 hours 25 mins 7 secs "));
  EXPECT_TRUE(has("   Windows total applications running: 2"));
  EXPECT_TRUE(has("      1 Korvan"));
  EXPECT_TRUE(has("      2 Order"));
  EXPECT_TRUE(has("  2: => DATA                               RddName: DBFNTX"));
  // The record number and record count are followed by two logical flags; eof being true shows as
  // the second one, .T.
  EXPECT_TRUE(has("         15" + std::string(10, ' ') + "120      .F.   .T."));
  EXPECT_TRUE(has("     Indexes in use                       TagName"));
  EXPECT_TRUE(has("        => INDENT                             DATA"));
  EXPECT_TRUE(has("           CDOC_NO                            DATA_D"));
  EXPECT_TRUE(has("                 1: TO CUSCODE INTO CUSTOMER"));
}

TEST(ErrorLogFile, Thousands) {
  struct Case {
    long long n;
    const char* text;
  } cases[] = {{0, "        0"}, {999, "      999"}, {1000, "    1,000"}, {1234567, "1,234,567"}, {12345678, "12,345,678"}};
  for (const Case& c : cases) EXPECT_EQ(thousands(c.n, 9), c.text);
}

TEST(Guarded, RetryDefaultAndQuit) {
  TempDir dir;
  ScriptedErrorDialog dialog;
  ErrorHandler handler(dialog, dir / "Error.log");
  handler.context().systemFacts = false;
  handler.setMessageLoopRunning(true);
  ERRORSYS(&handler);
  int quitCode = -1;
  setQuitFunction([&quitCode](int code) { quitCode = code; });

  int calls = 0;
  auto failTwice = [&calls] {
    // Each of the first two calls throws into the handler, and each Retry answer calls the
    // callable again, so the third call returns 7.
    if (++calls <= 2) throw Error(record(kErrOpen, 2, true, true));
    return 7;
  };
  dialog.answers = {ErrorAction::Retry, ErrorAction::Retry};
  EXPECT_EQ(guarded(failTwice, -1), 7);
  EXPECT_EQ(calls, 3);

  dialog.answers = {ErrorAction::Default};
  // With a Default answer, guarded returns its second argument.
  EXPECT_FALSE(guarded([]() -> bool { throw Error(record(kErrOpen, 2, true, true)); }, false));
  // A division by zero gives its 0 without a dialog.
  EXPECT_EQ(guarded([]() -> double { throw Error(record(kErrDivZero)); }, 0.0), 0.0);

  dialog.answers = {ErrorAction::Quit};
  // A Quit answer calls the quit function with code 1; the test records it instead of exiting.
  guarded([]() -> int { throw Error(record(kErrOpen, 2)); }, 0);
  EXPECT_EQ(quitCode, 1);

  ERRORSYS(nullptr);
  // With no handler installed, guarded lets the Error propagate. The real quit function is then
  // put back.
  EXPECT_THROW(guarded([]() -> int { throw Error(record(kErrOpen, 2)); }, 0), Error);
  setQuitFunction([](int code) { std::exit(code); });
}

// A standard-library exception reaches the handler as the program's own
// errors do: reported, and answered with Quit only.
TEST(Guarded, StandardExceptionsReachTheHandler) {
  TempDir dir;
  ScriptedErrorDialog dialog;
  ErrorHandler handler(dialog, dir / "Error.log");
  handler.context().systemFacts = false;
  handler.setMessageLoopRunning(true);
  ERRORSYS(&handler);
  int quitCode = -1;
  setQuitFunction([&quitCode](int code) { quitCode = code; });

  std::vector<int> three{1, 2, 3};
  // vector::at throws std::out_of_range. It reaches the handler as a "C++/2" record that offers
  // only Quit, so the quit function gets 1 and guarded returns the fallback -1.
  EXPECT_EQ(guarded([&] { return three.at(5); }, -1), -1);
  EXPECT_EQ(quitCode, 1);
  ASSERT_EQ(dialog.requests.size(), 1u);
  EXPECT_EQ(dialog.requests[0].buttons, std::vector<ErrorAction>{ErrorAction::Quit});
  EXPECT_EQ(dialog.requests[0].errorText.rfind("Error C++/2  ", 0), 0u) << dialog.requests[0].errorText;
  EXPECT_NE(readBytes(dir / "Error.log").find("   Error description: Error C++/2  "), std::string::npos);

  // The record of a filesystem failure names the file and the system's error.
  ErrorRecord fs = errorRecordOf(std::filesystem::filesystem_error(
      "copy", "/plant/DATA.DBF", std::make_error_code(std::errc::permission_denied)));
  EXPECT_EQ(fs.fileName, "/plant/DATA.DBF");
  EXPECT_EQ(fs.osCode, EACCES);
  // The program's own error keeps its record.
  EXPECT_EQ(errorRecordOf(Error(record(kErrOpen, 32, true, true))).osCode, 32);

  ERRORSYS(nullptr);
  // Without a handler, the standard exception keeps its own type as it propagates.
  EXPECT_THROW(guarded([&] { return three.at(5); }, -1), std::out_of_range);
  setQuitFunction([](int code) { std::exit(code); });
}

TEST(Divide, ByZeroIsZero) {
  struct Case {
    double a, b, q;
  } cases[] = {{10, 4, 2.5}, {10, 0, 0}, {0, 0, 0}, {-3, 0, 0}, {-3, -0.0, 0}, {1, 3, 1.0 / 3}};
  for (const Case& c : cases) EXPECT_EQ(divide(c.a, c.b), c.q) << c.a << "/" << c.b;
}

}  // namespace

namespace {

// The report's clocks and machine come from the handler's Env.
TEST(ErrorReport, ClocksAndMachineComeFromTheEnv) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The test sets TZ to UTC so the wall time is formatted the same on every machine. The monotonic
  // clock is moved 3723 s after the handler is built, which is reported as 1 hours 2 mins 3 secs.
  // 2047·1024 kB is reported as 2048 megs, and free memory at a quarter of it as 25 %.
  TempDir dir;
  ScriptedErrorDialog dialog;
  test::FakeEnv env;
  env.program = "/opt/korvan/korvan";
  env.wall = std::chrono::system_clock::from_time_t(1735730045);  // 01/01/2025 11:14:05 UTC
  env.facts.cpuName = "Test CPU";
  env.facts.cpuMhz = 1234;
  env.facts.memoryKb = 2047 * 1024;
  env.facts.availableMemoryKb = 2047 * 256;
  env.facts.osName = "Linux";
  env.facts.osRelease = "6.1.2-test";
  env.facts.osMajor = 6, env.facts.osMinor = 1, env.facts.osBuild = 2;
  env.facts.residentBytes = 1000, env.facts.peakResidentBytes = 2000;
  ErrorHandler handler(dialog, dir / "Error.log", env);
  env.monotonic += std::chrono::seconds(3723);
  handler.handle(record(kErrOpen, 2));
  const std::string log = readBytes(dir / "Error.log");
  for (const char* line : {"   Path and name: /opt/korvan/korvan (64 bits)\r\n",
                           "   Time from start: 1 hours 2 mins 3 secs \r\n",
                           "   Error occurred at: 01/01/2025, 11:14:05\r\n",
                           "   CPU type: Test CPU 1234 Mhz\r\n",
                           "   Hardware memory: 2048 megs\r\n",
                           "   Free System resources: 25 %\r\n",
                           "   Windows version: 6.1, Build 2 Linux 6.1.2-test\r\n",
                           "      Actual  Value:       1000 bytes\r\n",
                           "      Highest Value:       2000 bytes\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

}  // namespace
