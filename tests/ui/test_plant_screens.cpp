// The run screen and the I/O test screen against the plant simulator on a
// pseudo-terminal, driven through their real widgets offscreen.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "app/rights.h"
#include "app/shell.h"
#include "batching/sim_run.h"
#include "support/qt_app.h"
#include "support/recording_sounds.h"
#include "support/scripted_dialogs.h"
#include "ui/iotest_screen.h"
#include "ui/lock_wait_window.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"
#include "ui/run_screen.h"
#include "users/users.h"
#include "xbase/db/errors.h"
#include "xbase/db/os_file.h"
#include "xbase/text/cp874.h"

using namespace korvan;
using namespace korvan::ui;
using korvan::batching::Engine;
namespace bt = korvan::batching::testing;

namespace {

// The plant line of a run: simulator, port, link and the operations over it,
// with the order of SimRun in new tables.
struct Line {
  bt::SimRun run;  // settings, runtime, clock, order tables (its engine stays unused)
  test::ScriptedDialogs dialogs;

  explicit Line(bool withOrder) {
    test::qtApp();
    if (withOrder) {
      run.tables.configure(run.set);
      run.tables.create(run.rec.order, bt::SimRun::kDocNo, run.rec.order.MIX_TIME);
      EXPECT_TRUE(run.tables.open(run.set, bt::SimRun::kDocNo));
      run.records = std::make_unique<batching::TableRunRecords>(run.tables.store);
    }
    run.sim = std::make_unique<plantsim::Simulator>(bt::fastPlant(run.set));
    run.sim->start();
    run.set.commDevice = run.sim->devicePath();
  }
  // The screen over the simulator's line, made in the screen's tick thread.
  std::unique_ptr<RunScreen> screen() {
    return std::make_unique<RunScreen>(
        run.set, run.rt, [this](Dialogs& d) { return serialLine(run.set, run.rt, d, &run.clock); },
        run.records.get(), dialogs);
  }
  bool out(int n) { return (run.sim->outputs() >> (n - 1)) & 1u; }
};

// Waits, with the event loop running, until one more tick than `from` has run.
bool nextTick(RunScreen& s, long from) {
  return QTest::qWaitFor([&] { return s.ticks() > from; }, 5000);
}

}  // namespace

TEST(RunScreen, ManualModeSwitchesOutputsAndSwitchesByClicksAndClosesAllOff) {
  Line line(false);
  auto screen = line.screen();
  ASSERT_EQ(screen->begin(false), Engine::Opened::Running);
  EXPECT_TRUE(screen->isVisible());
  EXPECT_EQ(screen->size(), QSize(640, 480));
  EXPECT_EQ(screen->windowTitle(), T("  ส่วนควบคุมการทำงาน Korvan"));
  EXPECT_FALSE(screen->waterField());  // no water adjustment by hand
  // The lamp pictures are built into the program.
  for (auto [name, size] : {std::pair{"SW_ON", QSize(30, 20)}, {"SW_OFF", QSize(30, 20)}, {"LM_ON", QSize(20, 20)},
                            {"LM_OFF", QSize(20, 20)}, {"SW_UP", QSize(24, 24)}, {"SW_DN", QSize(24, 24)}})
    EXPECT_EQ(QPixmap(QStringLiteral(":/lamps/%1.bmp").arg(name)).size(), size) << name;
  // The lamps sit where the plant picture has them (grid unit = 2 pixels).
  EXPECT_EQ(screen->outputLamp(5)->geometry(), QRect(326, 154, 30, 20));
  EXPECT_EQ(screen->switchLamp(3, 2)->geometry(), QRect(326, 76, 30, 20));
  EXPECT_EQ(screen->inputLamp(8)->geometry(), QRect(584, 336, 20, 20));
  EXPECT_EQ(screen->weightField(3)->geometry(), QRect(306, 202, 68, 18));
  ASSERT_TRUE(nextTick(*screen, 0));

  // Output 5 on by a left click: the lamp shows what the engine took, and
  // the plant has it once a tick has run after the click.
  QTest::mouseClick(screen->outputLamp(5), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->outputLamp(5)->isOn(); }, 5000));
  const long t0 = screen->ticks();
  ASSERT_TRUE(nextTick(*screen, t0));
  EXPECT_TRUE(line.out(5));
  EXPECT_EQ(line.run.sim->outputs(), 0x10u);

  // A right click switches it off again; clicks on inputs do nothing.
  QTest::mouseClick(screen->outputLamp(5), Qt::RightButton);
  QTest::mouseClick(screen->inputLamp(3), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->outputLamp(5)->isOn(); }, 5000));
  const long t1 = screen->ticks();
  ASSERT_TRUE(nextTick(*screen, t1));
  EXPECT_FALSE(line.out(5));

  // Set-point switch 3 of the cement indicator, and the water indicator's two.
  QTest::mouseClick(screen->switchLamp(2, 3), Qt::LeftButton);
  QTest::mouseClick(screen->switchLamp(3, 2), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen->switchLamp(2, 3)->isOn() && screen->switchLamp(3, 2)->isOn(); },
                              5000));
  EXPECT_FALSE(screen->switchLamp(2, 2)->isOn());

  // Weights come from the indicators' answers at each tick.
  ASSERT_EQ(line.run.sim->command("weight ind2 250"), "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen->weightField(2)->text().toDouble() > 240; }, 5000));
  EXPECT_NEAR(screen->weightField(2)->text().toDouble(), 250, 5);

  // Closing by hand asks nothing in manual mode and leaves every output off.
  QTest::mouseClick(screen->outputLamp(5), Qt::LeftButton);
  QTest::mouseClick(screen->outputLamp(14), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return line.run.sim->outputs() == 0x2010u; }, 5000));
  screen->reject();
  EXPECT_TRUE(line.dialogs.questions.empty());
  EXPECT_FALSE(screen->isVisible());
  EXPECT_FALSE(screen->ticking());
  EXPECT_EQ(line.run.sim->outputs(), 0u);
  // The closing sequence has run to its end: nothing more goes on the line.
  const auto frames = line.run.sim->framesReceived();
  const long t3 = screen->ticks();
  QTest::qWait(300);
  EXPECT_EQ(screen->ticks(), t3);
  EXPECT_EQ(line.run.sim->framesReceived(), frames);
}

TEST(RunScreen, RunModeAsksBeforeClosingEarlyAndLeavesEveryOutputOff) {
  Line line(true);
  auto screen = line.screen();
  ASSERT_EQ(screen->begin(true), Engine::Opened::Running);
  EXPECT_TRUE(screen->windowTitle().startsWith(T("  ระบบควบคุมการทำงาน ประเภท ")));
  // Clicks on lamps do not switch anything in run mode.
  QTest::mouseClick(screen->outputLamp(5), Qt::LeftButton);
  ASSERT_TRUE(nextTick(*screen, screen->ticks() + 1));
  EXPECT_FALSE(screen->outputLamp(5)->isOn());
  EXPECT_FALSE(line.out(5));
  // Wait for the plant to be at work, an output on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return line.run.sim->outputs() != 0; }, 30000));

  // No keeps the run going.
  screen->reject();
  ASSERT_EQ(line.dialogs.questions.size(), 1u);
  EXPECT_EQ(cp874::toUtf8(line.dialogs.questions[0].text), "  ออกจากส่วนควบคุมการทำงาน");
  EXPECT_EQ(cp874::toUtf8(line.dialogs.questions[0].caption), "  ส่วนควบคุมการทำงาน");
  EXPECT_TRUE(screen->isVisible());
  const long t0 = screen->ticks();
  ASSERT_TRUE(nextTick(*screen, t0));

  // Yes closes: every output off, the order untouched.
  line.dialogs.yesNoAnswers.push_back(true);
  screen->reject();
  EXPECT_FALSE(screen->isVisible());
  EXPECT_FALSE(screen->ticking());
  EXPECT_EQ(line.run.sim->outputs(), 0u);
  const auto stored = line.run.stored();
  EXPECT_EQ(stored.order.MIXED, 0);
  EXPECT_EQ(stored.order.A.AGG[2], 0);
}

// For a screen reader and the keyboard: every control is named by the part
// of the plant it stands for, in Thai, with its value as text; manual mode's
// lamps take the focus, Space or Enter switches one on and Delete off.
TEST(RunScreen, ManualModeIsNamedInThaiAndWorksFromTheKeyboard) {
  Line line(false);
  auto screen = line.screen();
  ASSERT_EQ(screen->begin(false), Engine::Opened::Running);
  QApplication::setActiveWindow(screen.get());
  EXPECT_EQ(screen->outputLamp(5)->accessibleName(), T("เอาต์พุต 5 ปล่อยชั่งน้ำ: ปิด"));
  EXPECT_EQ(screen->switchLamp(3, 1)->accessibleName(), T("ป้อนน้ำ เร็ว: ปิด"));
  EXPECT_EQ(screen->inputLamp(8)->accessibleName().left(9), T("อินพุต 8 "));
  ASSERT_TRUE(nextTick(*screen, screen->ticks() + 2));
  EXPECT_TRUE(screen->weightField(2)->accessibleName().startsWith(T("ชั่งปูน: ")))
      << screen->weightField(2)->accessibleName().toStdString();
  EXPECT_EQ(screen->commField()->accessibleName(), T("สถานะการสื่อสาร: ") + screen->commField()->text());
  EXPECT_EQ(screen->messageLine(1)->accessibleDescription(), T("ข้อความหินทราย"));
  // The focus starts on the first feed and Tab walks the plant.
  EXPECT_EQ(QApplication::focusWidget(), screen->switchLamp(1, 1));
  screen->switchLamp(4, 4)->setFocus();
  QTest::keyClick(screen->switchLamp(4, 4), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), screen->outputLamp(1));
  EXPECT_EQ(screen->inputLamp(1)->focusPolicy(), Qt::NoFocus) << "inputs are read, not switched";
  screen->outputLamp(5)->setFocus();
  QTest::keyClick(screen->outputLamp(5), Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return line.out(5) && screen->outputLamp(5)->isOn(); }, 5000));
  EXPECT_EQ(screen->outputLamp(5)->accessibleName(), T("เอาต์พุต 5 ปล่อยชั่งน้ำ: เปิด"));
  EXPECT_TRUE(screen->outputLamp(5)->isChecked());
  QTest::keyClick(screen->outputLamp(5), Qt::Key_Delete);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !line.out(5) && !screen->outputLamp(5)->isOn(); }, 5000));
  screen->switchLamp(2, 3)->setFocus();
  QTest::keyClick(screen->switchLamp(2, 3), Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen->switchLamp(2, 3)->isOn(); }, 5000));
  EXPECT_TRUE(screen->isVisible()) << "Enter switches, it does not close";
  line.dialogs.yesNoAnswers.push_back(true);
  screen->reject();
  EXPECT_EQ(line.run.sim->outputs(), 0u);
}

TEST(RunScreen, RunModeRunsToItsEndShowingTheRunAndWaterClicks) {
  Line line(true);
  auto screen = line.screen();
  QSignalSpy finished(screen.get(), &QDialog::finished);
  ASSERT_EQ(screen->begin(true), Engine::Opened::Running);
  ASSERT_TRUE(screen->waterField());
  // The line that names a batch outside its tolerances shows only once
  // there is one, and hides no lamp.
  QLabel* deviation = screen->deviationLine();
  ASSERT_TRUE(deviation);
  EXPECT_FALSE(deviation->isVisible());
  EXPECT_FALSE(deviation->accessibleName().isEmpty());
  screen->deviation(cp874::fromUtf8("Batch 02 นอกเกณฑ์: ปูน 1 +1.3%"));
  EXPECT_TRUE(deviation->isVisible());
  EXPECT_EQ(deviation->text(), QString::fromUtf8("Batch 02 นอกเกณฑ์: ปูน 1 +1.3%"));
  for (const QLabel* shown : screen->findChildren<QLabel*>()) {
    const QString name = shown->objectName();
    if (name.startsWith("output") || name.startsWith("input") || name.startsWith("switch") ||
        name.startsWith("weight") || name == "comm" || name == "water") {
      EXPECT_FALSE(shown->geometry().intersects(deviation->geometry())) << name.toStdString();
    }
  }
  for (int n = 1; n <= 5; ++n) EXPECT_FALSE(screen->messageLine(n)->geometry().intersects(deviation->geometry()));
  // Before a water target exists a click changes nothing.
  QTest::mouseClick(screen->waterUp(), Qt::LeftButton);
  ASSERT_TRUE(nextTick(*screen, screen->ticks() + 1));
  EXPECT_EQ(screen->waterField()->text(), "0");
  // Once the batch's water (180 kg) is known a step of 10 is taken.
  // A click reaches the engine between two ticks, and what the engine
  // reports of it is drawn before the next tick is: two ticks after a click
  // (the first may have been under way) the field shows whether it counted.
  for (int i = 0; i < 300 && screen->waterField()->text() == "0"; ++i) {
    QTest::mouseClick(screen->waterUp(), Qt::LeftButton);
    ASSERT_TRUE(nextTick(*screen, screen->ticks() + 1));
  }
  EXPECT_EQ(screen->waterField()->text(), "10");
  // From the keyboard: Enter on the focused button, "+" and "-" anywhere.
  EXPECT_EQ(screen->waterUp()->accessibleName(), T("เพิ่มน้ำ (+)"));
  EXPECT_EQ(screen->waterUp()->focusPolicy(), Qt::StrongFocus);
  screen->waterUp()->setFocus();
  QTest::keyClick(screen->waterUp(), Qt::Key_Return);
  QTest::keyClick(screen.get(), Qt::Key_Plus);
  QTest::keyClick(screen.get(), Qt::Key_Minus);
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen->waterField()->text() == "20"; }, 5000));
  EXPECT_EQ(screen->waterField()->accessibleName(), T("ปรับน้ำ: 20"));
  // Messages of the sections reach their lines.
  bool messages = false;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    messages = messages || !screen->messageLine(5)->text().trimmed().isEmpty();
    return !screen->isVisible();
  }, 90000));
  EXPECT_TRUE(messages);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_TRUE(line.dialogs.questions.empty());  // the end closes without a question
  EXPECT_EQ(line.run.sim->outputs(), 0u);
  const auto stored = line.run.stored();
  EXPECT_EQ(stored.order.MIXED, 1);
  EXPECT_EQ(stored.detail.size(), 3u);
  EXPECT_NEAR(stored.order.A.AGG[1], 2000, 60);
  EXPECT_NEAR(stored.order.A.AGG[2], 2500, 60);
  EXPECT_GT(stored.order.A.WAT, 450 - 30);
}

// A device that no longer hears the line holds every tick for its waits;
// the window goes on answering meanwhile, and the clicks made during a held
// tick take effect after it.
TEST(RunScreen, StaysResponsiveWhileATickWaitsForADeafDevice) {
  Line line(false);
  line.run.set.VWAIT = 1.0;  // each exchange with the deaf indicator waits a second, and more after it
  auto screen = line.screen();
  ASSERT_EQ(screen->begin(false), Engine::Opened::Running);
  ASSERT_TRUE(nextTick(*screen, 0));
  ASSERT_EQ(line.run.sim->command("fault ind2 deaf"), "");

  // A timer of the GUI thread counts how often it gets to run, and the
  // longest it had to wait.
  QTimer beat;
  QElapsedTimer since;
  qint64 longest = 0;
  int beats = 0;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    if (since.isValid()) longest = std::max(longest, since.elapsed());
    since.start();
    ++beats;
  });
  beat.start(20);

  // Wait for a tick held by the deaf indicator: two seconds with at most one tick.
  const long t0 = screen->ticks();
  QTest::qWait(2500);
  EXPECT_LE(screen->ticks() - t0, 2) << "the ticks wait for the deaf indicator";
  EXPECT_GT(beats, 25) << "the GUI thread ran its timer all along";
  EXPECT_LT(longest, 1000);
  EXPECT_EQ(screen->commField()->text(), "--2--");

  // A click during a held tick is taken by the next one.
  QTest::mouseClick(screen->outputLamp(5), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return line.out(5); }, 20000));

  // The close waits for the held tick and the deaf indicator's closing
  // exchanges, painting all the while; then every output is off.
  beats = 0;
  longest = 0;
  since.invalidate();
  QElapsedTimer closing;
  closing.start();
  screen->reject();
  const qint64 closeMs = closing.elapsed();
  EXPECT_FALSE(screen->isVisible());
  EXPECT_FALSE(screen->ticking());
  EXPECT_EQ(line.run.sim->outputs(), 0u);
  EXPECT_GT(closeMs, 1000) << "the closing sequence waited for the deaf indicator";
  EXPECT_GT(beats, static_cast<int>(closeMs / 20 / 4));
  EXPECT_LT(longest, 1000);
}

// Another station holds what the run writes: the ticks go on, the screen
// says which record it waits for and writes it once free; what is still held
// when the run has ended waits in the program's wait window, and an operator
// who gives up is told what was not written.
TEST(RunScreen, WritesHeldByAnotherStationNeitherHoldTheRunNorGetLost) {
  Line line(true);
  QtLockWait wait;
  line.run.tables.store.setLockWait(&wait);
  const std::string d = line.run.tables.dir.path().string() + "/";
  auto detail = xbase::Table::open(d + "Detail.DBF", xbase::Table::Mode::Shared);
  auto data = xbase::Table::open(d + "Data.DBF", xbase::Table::Mode::Shared);
  ASSERT_TRUE(detail->lockFile());
  ASSERT_TRUE(data->lockRecord(1));
  auto screen = line.screen();
  ASSERT_EQ(screen->begin(true), Engine::Opened::Running);
  // The first batch's record cannot be added: the notice, and ticks going on.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    QDialog* w = screen->writeNotice().window();
    return w && w->isVisible();
  }, 60000));
  EXPECT_TRUE(screen->writeNotice().textLabel()->text().contains(T("detail")));
  EXPECT_FALSE(screen->writeNotice().giveUpButton()->isVisible()) << "the run is not given up";
  EXPECT_FALSE(screen->writeNotice().window()->isModal());
  const long held = screen->ticks();
  ASSERT_TRUE(nextTick(*screen, held + 3));
  detail->unlockAll();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->writeNotice().window()->isVisible(); }, 10000));
  EXPECT_EQ(line.run.stored().detail.size(), 1u) << "written once free";

  // The order's own record is still held at the end: the wait window, given up.
  QString waited;
  std::function<void()> poll = [&] {
    QDialog* w = wait.window();
    if (!w || !w->isVisible()) {
      QTimer::singleShot(100, poll);
      return;
    }
    waited = wait.textLabel()->text();
    wait.giveUpButton()->click();
  };
  QTimer::singleShot(100, poll);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 90000));
  EXPECT_TRUE(waited.contains(T("data ระเบียนที่ 1"))) << waited.toStdString();
  ASSERT_FALSE(line.dialogs.shown.empty());
  EXPECT_TRUE(cp874::toUtf8(line.dialogs.shown.back().text).find("ยังไม่ได้บันทึก") != std::string::npos);
  EXPECT_EQ(line.run.sim->outputs(), 0u);
  const auto stored = line.run.stored();
  EXPECT_EQ(stored.detail.size(), 3u) << "every batch written";
  EXPECT_EQ(stored.order.MIXED, 0) << "given up: the order as it was";
}

namespace {

// The operator at the program's error dialog: notes on which thread each
// question comes and answers by a script.
struct OperatorAtErrorDialog : ErrorDialog {
  std::function<ErrorAction(int n)> answer;
  std::vector<std::string> asked;
  int offGuiThread = 0;
  ErrorAction ask(const ErrorDialogRequest& r) override {
    if (QThread::currentThread() != qApp->thread()) ++offGuiThread;
    asked.push_back(r.errorText);
    return answer(static_cast<int>(asked.size()));
  }
  void fallbackStop(const std::string& text) override { asked.push_back("stop: " + text); }
};

// A run whose Detail table the disk refuses to write while `refuse` is set
// (a full disk: what a dropped share gives too), with the program's own
// error handler and the run's own tables, as the program runs an order.
struct FaultyRun {
  Line line{true};
  OperatorAtErrorDialog op;
  ErrorHandler handler{op, line.run.tables.dir.path() / "Error.log"};
  std::atomic<bool> refuse{true};
  int quitCode = -1;
  bool quitOnGuiThread = false;

  FaultyRun() {
    ERRORSYS(&handler);
    handler.setMessageLoopRunning(true);
    setQuitFunction([this](int code) {
      quitCode = code;
      quitOnGuiThread = QThread::currentThread() == qApp->thread();
    });
    line.run.records =
        batching::TableRunRecords::open(line.run.set, line.dialogs, &handler, line.run.rec.order.INDENT);
    xbase::setWriteHook([this](const std::string& path, uint64_t, size_t len) {
      std::string lower = path;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (refuse && len > 0 && lower.find("detail.") != std::string::npos)
        xbase::throwDb(xbase::kEgWrite, 1011, "Write error", path, ENOSPC);
    });
  }
  ~FaultyRun() {
    xbase::setWriteHook(nullptr);
    setQuitFunction([](int code) { std::exit(code); });
    ERRORSYS(nullptr);
  }
};

}  // namespace

// The disk refuses the first batch's record in the middle of a run: the
// fault reaches the operator through the program's error handler on the GUI
// thread, while the ticks drive the plant on. Retry while the disk is still
// full asks again; Retry once it has room writes every batch, once.
TEST(RunScreen, AWriteFaultReachesTheOperatorOnTheGuiThreadAndRetryLosesNothing) {
  FaultyRun f;
  ASSERT_TRUE(f.line.run.records);
  auto screen = f.line.screen();
  long ticksWhileAsked = 0;
  f.op.answer = [&](int n) {
    // The plant is driven on under the question.
    const long t = screen->ticks();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->ticks() > t + 3; }, 5000));
    ticksWhileAsked += screen->ticks() - t;
    if (n == 2) f.refuse = false;
    return ErrorAction::Retry;
  };
  ASSERT_EQ(screen->begin(true), Engine::Opened::Running);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 90000));
  EXPECT_FALSE(screen->ticking());
  ASSERT_EQ(f.op.asked.size(), 2u);
  EXPECT_EQ(f.op.offGuiThread, 0);
  EXPECT_NE(f.op.asked[0].find("Write error"), std::string::npos) << f.op.asked[0];
  EXPECT_NE(f.op.asked[0].find("etail.DBF"), std::string::npos) << f.op.asked[0];
  EXPECT_GT(ticksWhileAsked, 6);
  {
    // The report lists the tables the run wrote through, its own.
    std::ifstream in(f.line.run.tables.dir.path() / "Error.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\d: (=> |   )detail +)"))) << log;
  }
  EXPECT_EQ(f.quitCode, -1);
  EXPECT_EQ(f.line.run.sim->outputs(), 0u);
  for (const auto& shown : f.line.dialogs.shown) EXPECT_EQ(cp874::toUtf8(shown.text).find("ยังไม่ได้บันทึก"), std::string::npos);
  const auto stored = f.line.run.stored();
  ASSERT_EQ(stored.detail.size(), 3u) << "every batch, once";
  EXPECT_EQ(stored.detail[0].BATCH, "01");
  EXPECT_EQ(stored.detail[1].BATCH, "02");
  EXPECT_EQ(stored.detail[2].BATCH, "03");
  double qty = 0;
  for (const auto& b : stored.detail) {
    qty += b.QTY;
    EXPECT_GT(b.A.AGG[1], 0) << b.BATCH;
  }
  EXPECT_DOUBLE_EQ(qty, 2.5);
  EXPECT_EQ(stored.order.MIXED, 1);
  EXPECT_NEAR(stored.order.A.AGG[1], 2000, 60);
}

// Answered Default, the run stops; answered Quit, the run stops and the
// program ends, on the GUI thread, once every output is off. The writes not
// made are said, and none is half made.
TEST(RunScreen, AWriteFaultAnsweredDefaultOrQuitClosesTheRunAllOff) {
  for (const ErrorAction answer : {ErrorAction::Default, ErrorAction::Quit}) {
    SCOPED_TRACE(answer == ErrorAction::Quit ? "Quit" : "Default");
    FaultyRun f;
    ASSERT_TRUE(f.line.run.records);
    auto screen = f.line.screen();
    f.op.answer = [&](int) { return answer; };
    ASSERT_EQ(screen->begin(true), Engine::Opened::Running);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isVisible(); }, 90000));
    EXPECT_FALSE(screen->ticking());
    ASSERT_EQ(f.op.asked.size(), 1u);
    EXPECT_EQ(f.op.offGuiThread, 0);
    EXPECT_EQ(f.line.run.sim->outputs(), 0u);
    EXPECT_EQ(f.quitCode, answer == ErrorAction::Quit ? 1 : -1);
    EXPECT_EQ(f.quitOnGuiThread, answer == ErrorAction::Quit);
    ASSERT_FALSE(f.line.dialogs.shown.empty());
    EXPECT_NE(cp874::toUtf8(f.line.dialogs.shown.back().text).find("ยังไม่ได้บันทึก"), std::string::npos);
    f.refuse = false;
    f.line.run.records.reset();
    const auto stored = f.line.run.stored();
    EXPECT_TRUE(stored.detail.empty()) << "the refused record never reached the table";
    EXPECT_EQ(stored.order.MIXED, 0);
  }
}

// The link's figures, one line per device asked, behind a click on the link
// status; a silent indicator shows its failures.
TEST(RunScreen, LinkFiguresPerDevice) {
  Line line(false);
  ASSERT_EQ(line.run.sim->command("fault ind3 silent"), "");
  auto screen = line.screen();
  ASSERT_EQ(screen->begin(false), Engine::Opened::Running);
  EXPECT_FALSE(screen->figuresPanel()->isVisible());
  QTest::mouseClick(screen->commField(), Qt::LeftButton);
  EXPECT_TRUE(screen->figuresPanel()->isVisible());
  ASSERT_TRUE(nextTick(*screen, 1));
  const QStringList rows = screen->figuresPanel()->text().split('\n');
  ASSERT_EQ(rows.size(), 6) << rows.join('\n').toStdString();  // a heading, the station, indicators 1 to 4
  auto row = [&](const QString& device) {
    for (const QString& r : rows)
      if (r.startsWith(device + ' ')) return r.split(' ', Qt::SkipEmptyParts);
    return QStringList();
  };
  const QStringList station = row("station"), ind3 = row("ind3"), ind1 = row("ind1");
  ASSERT_EQ(station.size(), 5);
  ASSERT_EQ(ind3.size(), 5);
  EXPECT_GE(station[1].toInt(), 2);     // the opening's frame and a tick's
  EXPECT_EQ(station[2], "0");           // none failed
  EXPECT_EQ(ind3[2], ind3[1]);          // every exchange failed
  EXPECT_EQ(ind3[4], "never");
  EXPECT_EQ(ind1[2], "0");
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(ind1[4]).hasMatch()) << ind1[4].toStdString();
  // The panel lies on the screen and covers no weight, message line or
  // the link status itself.
  const QRect panel = screen->figuresPanel()->geometry();
  EXPECT_TRUE(screen->rect().contains(panel));
  EXPECT_FALSE(panel.intersects(screen->commField()->geometry()));
  for (int n = 1; n <= 4; ++n) EXPECT_FALSE(panel.intersects(screen->weightField(n)->geometry())) << n;
  for (int n = 1; n <= 5; ++n) EXPECT_FALSE(panel.intersects(screen->messageLine(n)->geometry())) << n;
  QTest::mouseClick(screen->commField(), Qt::LeftButton);
  EXPECT_FALSE(screen->figuresPanel()->isVisible());
  screen->reject();
}

TEST(PlantScreens, RightThreeGatesManualModeAndTheIoTest) {
  Line line(false);
  test::RecordingSounds sounds;
  MainWindow w(line.run.set, line.run.rt, line.dialogs, sounds);
  PlantScreens plant;
  installPlantScreens(w.model(), line.run.set, line.run.rt, line.dialogs, sounds, &w, plant);
  line.run.rt.CTRUSTEE = "1101";  // level 0 at function 3
  const auto before = line.run.sim->framesReceived();
  w.menuAction(Command::SemiProc)->trigger();
  w.toolAction(Command::SemiProc)->trigger();
  w.toolAction(Command::IoTest)->trigger();
  ASSERT_EQ(line.dialogs.shown.size(), 3u);
  for (const auto& m : line.dialogs.shown) EXPECT_EQ(m.text, users::refusalText());
  EXPECT_EQ(line.run.sim->framesReceived(), before);
  for (QWidget* top : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(dynamic_cast<RunScreen*>(top));
    EXPECT_FALSE(dynamic_cast<IoTestScreen*>(top));
  }

  // With the right, the menu item opens manual mode on the configured port.
  line.run.rt.CTRUSTEE = "1111";
  bool seen = false;
  QTimer::singleShot(600, [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* r = dynamic_cast<RunScreen*>(top); r && r->isVisible()) {
        seen = true;
        // Modal from the start: the windows under it take no input.
        EXPECT_EQ(QApplication::activeModalWidget(), r);
        // Asked for again while it is open (the port is in use), nothing opens.
        w.menuAction(Command::SemiProc)->trigger();
        int screens = 0;
        for (QWidget* other : QApplication::topLevelWidgets())
          if (auto* o = dynamic_cast<RunScreen*>(other); o && o->isVisible()) ++screens;
        EXPECT_EQ(screens, 1);
        QTest::mouseClick(r->outputLamp(5), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return line.out(5); }, 3000));
        r->reject();
      }
  });
  w.menuAction(Command::SemiProc)->trigger();
  EXPECT_TRUE(seen);
  EXPECT_GT(line.run.sim->framesReceived(), before);
  EXPECT_EQ(line.run.sim->outputs(), 0u);
  EXPECT_EQ(line.dialogs.shown.size(), 3u);  // no message of a port in use
}

TEST(IoTestScreen, ListsEveryAddressAndReportsASilentDevice) {
  test::qtApp();
  Settings set;
  bt::fastRunSettings(set, "11111");
  plantsim::SimOptions o = bt::fastPlant(set);
  o.plant.noise = 0;
  plantsim::Simulator sim(o);
  ASSERT_EQ(sim.command("weight ind2 250"), "");
  ASSERT_EQ(sim.command("fault ind4 silent"), "");
  sim.start();
  auto port = platform::makeQtSerialPort();
  ASSERT_TRUE(port->open(sim.devicePath()));
  test::RecordingSounds sounds;
  IoTestScreen screen(*port, &sounds, nullptr, 0.2);
  screen.show();
  EXPECT_EQ(screen.windowTitle(), T("  ส่วนการทดสอบระบบ I/O"));
  EXPECT_EQ(screen.line(1)->text(), T("การสื่อสารกับหัวอ่านที่ 1"));
  EXPECT_EQ(screen.line(9)->text(), T("การสื่อสารกับกล่องควบคุม"));
  EXPECT_EQ(screen.startButton()->text(), T("เริ่ม"));
  EXPECT_EQ(screen.exitButton()->text(), T("ออก"));

  // Two passes: each starts afresh and gives the same lines.
  for (int pass = 0; pass < 2; ++pass) {
    sounds.beeps.clear();
    QTest::mouseClick(screen.startButton(), Qt::LeftButton);
    EXPECT_EQ(screen.line(2)->text(), T("หัวอ่านที่ 2 = 250"));
    EXPECT_EQ(screen.line(4)->text(), T("หัวอ่านที่ 4 = ERROR"));  // silent
    for (int n : {1, 3}) {
      EXPECT_TRUE(screen.line(n)->text().startsWith(T("หัวอ่านที่ %1 = ").arg(n))) << n;
      EXPECT_FALSE(screen.line(n)->text().endsWith("ERROR")) << n;
    }
    // Nothing answers at 5 to 8 on a plant with one aggregate scale.
    for (int n : {5, 6, 7, 8}) EXPECT_EQ(screen.line(n)->text(), T("หัวอ่านที่ %1 = ERROR").arg(n));
    EXPECT_EQ(screen.line(9)->text(), T("กล่องควบคุม = OK"));
    EXPECT_EQ(sounds.beeps.size(), 9u);
  }
  ASSERT_EQ(sim.command("fault station silent"), "");
  QTest::mouseClick(screen.startButton(), Qt::LeftButton);
  EXPECT_EQ(screen.line(9)->text(), T("กล่องควบคุม = ERROR"));
  QTest::mouseClick(screen.exitButton(), Qt::LeftButton);
  EXPECT_FALSE(screen.isVisible());
  sim.stop();
}

TEST(IoTestScreen, NoScreenWhenThePortCannotBeOpened) {
  test::qtApp();
  Settings set;
  bt::fastRunSettings(set, "11111");
  set.commDevice = "/nonexistent/tty-korvan";
  Runtime rt;
  test::ScriptedDialogs dialogs;
  test::RecordingSounds sounds;
  IOTEST(set, rt, dialogs, &sounds, nullptr);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(cp874::toUtf8(dialogs.shown[0].text), "เปิด Com:1 ไม่สำเร็จ");
  EXPECT_TRUE(sounds.beeps.empty());
}
