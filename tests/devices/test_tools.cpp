// The two tools together, as an installer uses them: korvan-plantsim behind a
// stable link name, korvan-admin iotest reading a configuration that names it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Runs the command through the shell and returns only what it writes to standard output, unless
// the command redirects stderr itself. It returns an empty string if popen fails. Because fgets
// keeps partial lines, output lines longer than the 512-byte buffer are still joined correctly.
std::string runCapture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 512> buf{};
  while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
  ::pclose(p);
  return out;
}

}  // namespace

TEST(Tools, IotestThroughTheSimulatorLink) {
  // The process id in the directory name keeps concurrent runs of this test apart.
  std::string dir = ::testing::TempDir() + "/korvan_tools_" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  std::string linkPath = dir + "/plant";
  std::string fifo = dir + "/control";
  std::string ini = dir + "/korvan.ini";
  // The configuration names the link path as its Device, so iotest talks to the simulator started
  // below.
  std::ofstream(ini) << "[Comm]\nPort=1,9600,N,8,1\nIndicator=01234\nDevice=" << linkPath
                     << "\n[Process]\nWait=0.2\n";
  // The child execs the simulator with stdout discarded; _exit(127) ends it if execl fails. It
  // also injects a silent fault on indicator 3.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::freopen("/dev/null", "w", stdout);
    ::execl(KORVAN_BUILD_DIR "/korvan-plantsim", "korvan-plantsim", "--config", ini.c_str(), "--link",
            linkPath.c_str(), "--control", fifo.c_str(), "--noise", "0", "--decimals", "0", "--fault", "ind3=silent", nullptr);
    ::_exit(127);
  }
  // Each loop polls for up to 200 × 10 ms = 2 s. First it waits for the control FIFO, then for the
  // link, before anything is sent.
  for (int i = 0; i < 200 && ::access(fifo.c_str(), F_OK) != 0; ++i) ::usleep(10000);
  for (int i = 0; i < 200 && ::access(linkPath.c_str(), F_OK) != 0; ++i) ::usleep(10000);
  // Opening a FIFO for writing blocks until the simulator opens it for reading. The 50 ms pause
  // gives the simulator time to apply weight 1500 to indicator 1 before iotest reads it.
  std::ofstream(fifo) << "weight ind1 1500\n";
  ::usleep(50000);

  // Indicator 1 shows the weight just set, and indicator 3 shows ERROR because of the injected
  // silent fault.
  std::string out = runCapture(std::string(KORVAN_BUILD_DIR "/korvan-admin iotest ") + ini + " --wait 0.15");
  EXPECT_EQ(out,
            "หัวอ่านที่ 1 = 1500\n"
            "หัวอ่านที่ 2 = 0\n"
            "หัวอ่านที่ 3 = ERROR\n"
            "หัวอ่านที่ 4 = 0\n"
            "หัวอ่านที่ 5 = ERROR\n"
            "หัวอ่านที่ 6 = ERROR\n"
            "หัวอ่านที่ 7 = ERROR\n"
            "หัวอ่านที่ 8 = ERROR\n"
            "กล่องควบคุม = OK\n");
  // The exchange figures follow on the error stream, one line per address.
  std::string figures =
      runCapture(std::string(KORVAN_BUILD_DIR "/korvan-admin iotest ") + ini + " --wait 0.15 2>&1 >/dev/null");
  // In "2>&1 >/dev/null" the redirections are applied left to right, so stderr goes into the pipe
  // and stdout is discarded. Indicator 3 never got a good reply, while indicator 1 must have one.
  EXPECT_NE(figures.find("indicator 3 @3: 1 exchanges, 1 failed, 0 retries, last good reply never\n"),
            std::string::npos)
      << figures;
  EXPECT_NE(figures.find("control box @0: 1 exchanges, 0 failed, 0 retries, last good reply "), std::string::npos)
      << figures;
  EXPECT_EQ(figures.find("indicator 1 @1: 1 exchanges, 0 failed, 0 retries, last good reply never"),
            std::string::npos);

  // The test asks the simulator to quit over the FIFO and waits up to 2 s. After that it sends
  // SIGTERM and does a blocking waitpid so no zombie is left behind. A killed child does not pass
  // WIFEXITED, so the check below fails in that case.
  std::ofstream(fifo) << "quit\n";
  int status = 0;
  for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10000);
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(::access(linkPath.c_str(), F_OK), 0) << "the link is removed on exit";

  // A configuration naming a device that is not there: the message, exit 1.
  std::ofstream(ini) << "[Comm]\nPort=2,9600,N,8,1\nDevice=" << dir << "/none\n";
  // The rewritten configuration points Device at a path that does not exist on port 2. With stderr
  // merged into the pipe, the open-failure message naming Com:2 is captured.
  std::string err = runCapture(std::string(KORVAN_BUILD_DIR "/korvan-admin iotest ") + ini + " 2>&1");
  EXPECT_NE(err.find("เปิด Com:2 ไม่สำเร็จ"), std::string::npos) << err;
}
