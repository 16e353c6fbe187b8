/*
 * Drives the startup sequence with recording hooks, checking what it leaves in the settings and
 * runtime state and the order in which the hooks run. Each fixture test runs in a fresh temporary
 * current directory that TearDown restores, because a start without an argument writes korvan.ini
 * there. The last test runs the built program as a separate process in an empty directory and
 * inspects the file it creates.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "support/fake_env.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

using namespace korvan;
using korvan::test::readBytes;
using korvan::test::ScriptedDialogs;
using korvan::test::TempDir;

namespace {

// Runs in a fresh current directory, as the program started without an argument.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override { std::filesystem::current_path(old_); }

  // Each hook appends its name to steps. outputReset and login also check the runtime state at the
  // moment they run, so moving the reset of COUT or CUSER after them fails the test. A successful
  // login sets CUSER.
  StartupHooks recordingHooks(bool loginSucceeds) {
    StartupHooks h;
    h.setDateFormat = [this](const std::string& f, int epoch) { steps.push_back("date " + f + " " + std::to_string(epoch)); };
    h.outputReset = [this](Settings&, Runtime& rt) {
      steps.push_back("outputReset");
      EXPECT_EQ(rt.COUT, std::string(16, '0'));  // images are reset before the frame goes out
    };
    h.closeAllTables = [this] { steps.push_back("closeAllTables"); };
    h.createResources = [this](const Settings&) { steps.push_back("createResources"); };
    h.login = [this, loginSucceeds](Settings&, Runtime& rt) {
      steps.push_back("login");
      EXPECT_EQ(rt.CUSER, "");
      if (loginSucceeds) rt.CUSER = "ADMIN";
      return loginSucceeds;
    };
    h.mainWindow = [this](Settings&, Runtime&) { steps.push_back("mainWindow"); };
    h.shutdown = [this] { steps.push_back("shutdown"); };
    return h;
  }

  TempDir dir;
  std::filesystem::path old_;
  std::vector<std::string> steps;
  ScriptedDialogs dialogs;
  Settings s;
  Runtime rt;
};

// Without an argument, VARFILE is .\korvan.ini, created with defaults. State left from before is
// cleared: outputs become 16 zeros, weights zero, the user empty and the station status dashes.
// startUp alone runs only the date, output-reset and table-close hooks, and shows no dialog.
TEST_F(Startup, EmptyDirectoryWithoutArgument) {
  rt.COUT = std::string(16, '1');
  rt.NWEIGHT = {1, 2, 3, 4};
  rt.CUSER = "OLD";
  rt.CCOMMSTAT = "1234567";
  StartupResult r = startUp(std::nullopt, s, rt, dialogs, recordingHooks(true));
  EXPECT_FALSE(r.configWriteFailed);
  EXPECT_EQ(rt.VARFILE, ".\\korvan.ini");
  EXPECT_TRUE(std::filesystem::exists(dir / "korvan.ini"));
  EXPECT_EQ(s.VACTIVE, 100);
  EXPECT_EQ(s.VRETRY, 1);
  EXPECT_EQ(s.VWAIT, 0.5);
  EXPECT_EQ(s.NFONTRATIO, 1.5);
  EXPECT_EQ(rt.CCOMMSTAT, "-------");
  EXPECT_EQ(rt.COUT, std::string(16, '0'));
  EXPECT_EQ(rt.NWEIGHT, (std::array<double, 4>{}));
  EXPECT_EQ(rt.CUSER, "");
  EXPECT_EQ(steps, (std::vector<std::string>{"date dd/mm/yyyy 1970", "outputReset", "closeAllTables"}));
  EXPECT_TRUE(dialogs.shown.empty());
}

// MAIN runs startUp, then creates resources and logs in. The main window runs only after a
// successful login, while closeAllTables and shutdown run either way. The argument becomes VARFILE
// exactly as given.
TEST_F(Startup, MainRunsTheHooksInOrder) {
  struct Case {
    bool login;
    std::vector<std::string> steps;
  } cases[] = {
      {true,
       {"date dd/mm/yyyy 1970", "outputReset", "closeAllTables", "createResources", "login", "mainWindow",
        "closeAllTables", "shutdown"}},
      // A login that identifies nobody ends the program; the output reset has gone out.
      {false,
       {"date dd/mm/yyyy 1970", "outputReset", "closeAllTables", "createResources", "login", "closeAllTables",
        "shutdown"}},
  };
  for (const Case& c : cases) {
    steps.clear();
    EXPECT_EQ(MAIN(std::string("plant.ini"), s, rt, dialogs, recordingHooks(c.login)), 0);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(rt.VARFILE, "plant.ini");
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "plant.ini"));
}

// With an empty hooks object and a path on an unreachable drive, startUp still applies the
// defaults and reports configWriteFailed.
TEST_F(Startup, UnreachableDriveStartsOnDefaultsWithOneMessage) {
  StartupResult r = startUp(std::string("A:\\korvan.ini"), s, rt, dialogs, {});
  EXPECT_TRUE(r.configWriteFailed);
  EXPECT_EQ(dialogs.shown.size(), 1u);  // the write-back failure only, not SAVEINI's again
  EXPECT_EQ(s.VACTIVE, 100);
}

// startUp asks the environment for at least 100 open files exactly once, and the real environment
// must report at least that many.
TEST_F(Startup, AtLeastOneHundredFiles) {
  test::FakeEnv env;
  StartupHooks hooks;
  hooks.env = &env;
  startUp(std::nullopt, s, rt, dialogs, hooks);
  EXPECT_EQ(env.openFilesAsked, std::vector<long>{100});
  // And this system grants them.
  EXPECT_GE(platform::defaultEnv().ensureOpenFiles(100), 100);
}

}  // namespace

namespace {

// The program itself, started without an argument in an empty directory.
TEST(KorvanProgram, FirstStartCreatesTheConfiguration) {
  // KORVAN_BUILD_DIR comes from the build. The test is skipped, not failed, when the binary is
  // absent.
  const std::filesystem::path program = std::filesystem::path(KORVAN_BUILD_DIR) / "korvan";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "korvan is not built";
  TempDir dir;
  const std::string cmd = "cd '" + dir.path().string() + "' && QT_QPA_PLATFORM=offscreen '" + program.string() +
                          "' --startup-only >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string ini = readBytes(dir / "korvan.ini");
  ASSERT_FALSE(ini.empty());
  // Every newline in the written file must follow a carriage return, so the file uses CRLF line
  // ends throughout.
  for (std::size_t i = 0; i < ini.size(); ++i)
    if (ini[i] == '\n') {
      ASSERT_EQ(ini[i - 1], '\r');
    }
  // Each key line is matched with CRLF on both sides, so a match cannot be part of a longer line.
  for (const char* line : {"\r\nActive=100\r\n", "\r\nRetry=1\r\n", "\r\nWait=0.5\r\n", "\r\nRatio=1.5\r\n",
                           "\r\nDevice=\r\n", "\r\nWork=.\\WORK\\\r\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line;
  // Thai defaults are stored as code page 874 bytes.
  EXPECT_NE(ini.find("\r\nSubcon=\xca\xb6\xd2\xb9\xb7\xd5\xe8\xca\xe8\xa7\r\n"), std::string::npos);
}

}  // namespace
