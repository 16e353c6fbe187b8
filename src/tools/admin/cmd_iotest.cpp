// korvan-admin iotest CONFIG [--wait SECONDS]: one I/O test pass on the
// configured port, the nine result lines printed as the screen shows them,
// then each address's exchange figures on the error stream.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/iotest.h"
#include "devices/link.h"
#include "platform/serial_port.h"
#include "tools/admin/commands.h"
#include "app/config.h"
#include "xbase/text/cp874.h"

namespace korvan::admin {
int cmdIotest(const Args& args) {
  std::string config;
  double wait = 2.0;
  // One CONFIG and an optional --wait; a second path gives exit code 2.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--wait" && i + 1 < args.size()) {
      char* end = nullptr;
      // Anything left after the number, or a value outside 0.01 to 60, is refused: an empty value
      // parses as 0 and fails the lower bound.
      wait = std::strtod(args[++i].c_str(), &end);
      if (*end != '\0' || wait < 0.01 || wait > 60) {
        std::fprintf(stderr, "korvan-admin iotest: --wait wants seconds from 0.01 to 60\n");
        return 2;
      }
    } else if (config.empty()) {
      config = args[i];
    } else {
      std::fprintf(stderr, "usage: korvan-admin iotest CONFIG [--wait SECONDS]\n");
      return 2;
    }
  }
  if (config.empty()) {
    std::fprintf(stderr, "usage: korvan-admin iotest CONFIG [--wait SECONDS]\n");
    return 2;
  }
  struct stat st {};
  // A missing configuration ends here with exit code 2, before any port is opened.
  if (::stat(config.c_str(), &st) != 0) {
    std::fprintf(stderr, "korvan-admin iotest: no configuration file %s\n", config.c_str());
    return 2;
  }
  korvan::Settings settings;
  korvan::readSettings(korvan::cp874::fromUtf8(config), settings);
  korvan::Runtime runtime;
  auto port = korvan::platform::makeQtSerialPort();
  std::string failure;
  // The callback keeps only the latest failure text, printed with the port's device name if
  // opening fails.
  korvan::devices::DeviceLink link(settings, runtime, *port, nullptr,
                                   [&](const std::string& text, const std::string&) { failure = text; });
  if (!link.INITCOMM()) {
    std::fprintf(stderr, "%s (%s)\n", korvan::cp874::toUtf8(failure).c_str(),
                 korvan::devices::portDeviceName(settings).c_str());
    return 1;
  }
  korvan::devices::IoTest test(*port, nullptr, wait);
  test.IOSTART();
  // The port is closed after the single pass, before anything is printed.
  link.CLOSECOMM();
  for (const std::string& line : test.texts()) std::printf("%s\n", korvan::cp874::toUtf8(line).c_str());
  std::fflush(stdout);
  // The exchange figures for the engineer, apart from the result lines.
  for (int line = 1; line <= korvan::devices::IoTest::kLines; ++line)
    std::fprintf(stderr, "%s\n",
                 korvan::devices::figuresLine(korvan::devices::IoTest::figuresLabel(line),
                                              test.figures()[static_cast<std::size_t>(line - 1)])
                     .c_str());
  // Exit code 0 whatever the result lines show.
  return 0;
}
}  // namespace korvan::admin
