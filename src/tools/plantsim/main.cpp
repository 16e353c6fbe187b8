// korvan-plantsim: a plant on a pseudo-terminal. Prints the device path the
// program should open, then answers as the station and the indicators until
// interrupted or told "quit" on the control FIFO.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "app/config.h"
#include "xbase/text/cp874.h"
#include "tools/plantsim/simulator.h"

namespace {

// Atomic because the signal handler reads it. It is null before the simulator exists and after run
// returns, so a signal at those times does nothing.
std::atomic<korvan::plantsim::Simulator*> gSim{nullptr};

// The handler only requests a stop; run returns by itself afterwards and main reaches its normal
// end.
void onSignal(int) {
  if (auto* s = gSim.load()) s->requestStop();
}

void usage(FILE* to) {
  std::fprintf(to,
               "usage: korvan-plantsim [options]\n"
               "  --config FILE         addresses, speed, model and plant type from a configuration file\n"
               "  --link PATH           also make a symbolic link PATH to the device\n"
               "  --wire-time           delay replies by the time their bytes take on the line\n"
               "  --log FILE            log every frame received and sent, with time stamps\n"
               "  --control FIFO        read commands from FIFO (made when missing):\n"
               "                          fault DEVICE|all none|silent|short|stray|pieces|garbage|\n"
               "                            babble|late|deaf|restart\n"
               "                          input N 0|1|auto   weight DEVICE KG   status   quit\n"
               "  --fault DEVICE=KIND   start with a fault (DEVICE: station ind1..ind4 agg1..agg4 all)\n"
               "  --feed-rate KG/S      aggregate feed rate (cement and the water's fast feed x0.5,\n"
               "                        its slow feed x0.125) [100]\n"
               "  --additive-rate KG/S  additive feed rate [1]\n"
               "  --belt S              travel of the delivery belt to the mixer, types 4 and 6 [0]\n"
               "  --discharge-rate KG/S flow through an open outlet [200]\n"
               "  --travel S            travel time of the skip and the gates [2]\n"
               "  --inflight S          material still falling after a set point is reached [0.2]\n"
               "  --noise KG            reading jitter [0.5]\n"
               "  --fast F              simulated seconds per real second [1]\n"
               "  --decimals [DEVICE=]D decimal places an indicator shows and takes its set points in,\n"
               "                        0..4; without DEVICE every indicator (repeatable) [ind3 1, ind4 2, others 0]\n"
               "  --piece-delay MS      gap between the pieces of a reply in pieces [50]\n"
               "  --late-delay MS       how late a reply comes under the fault late [600]\n"
               "  --mix-time S          simulated s a batch must stay in the closed mixer to leave mixed [0]\n"
               "  --mixtype DIGITS      plant type, overriding Set/MixType\n"
               "  --seed N              noise seed [1]\n");
}

// The whole text must be a number: "5kg" and the empty string are rejected, while "5" and "0.5"
// are accepted.
bool number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvan::plantsim;
  SimOptions o;
  std::string config, mixtype;
  std::vector<std::pair<std::string, std::string>> faults;
  // Apart from --help and --wire-time, every option takes the next word as its value, even when
  // that word starts with "--".
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      usage(stdout);
      return 0;
    }
    if (a == "--wire-time") {
      o.wireTime = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "korvan-plantsim: %s needs a value\n", a.c_str());
      return 2;
    }
    const char* v = argv[++i];
    double x = 0;
    // A value outside [lo, hi] or not a number ends the process at once with status 2; the field
    // keeps its default until a value passes.
    auto num = [&](double& field, double lo, double hi) {
      if (!number(v, x) || x < lo || x > hi) {
        std::fprintf(stderr, "korvan-plantsim: %s: '%s' is not a number from %g to %g\n", a.c_str(), v, lo, hi);
        std::exit(2);
      }
      field = x;
    };
    if (a == "--config") config = v;
    else if (a == "--link") o.linkPath = v;
    else if (a == "--log") o.logPath = v;
    else if (a == "--control") o.controlPath = v;
    else if (a == "--mixtype") mixtype = v;
    else if (a == "--fault") {
      std::string f = v;
      auto eq = f.find('=');
      if (eq == std::string::npos) {
        std::fprintf(stderr, "korvan-plantsim: --fault wants DEVICE=KIND\n");
        return 2;
      }
      faults.emplace_back(f.substr(0, eq), f.substr(eq + 1));
    } else if (a == "--feed-rate") num(o.plant.feedRate, 0.001, 1e6);
    else if (a == "--additive-rate") num(o.plant.additiveRate, 0.001, 1e6);
    else if (a == "--belt") num(o.plant.beltTime, 0, 3600);
    else if (a == "--discharge-rate") num(o.plant.dischargeRate, 0.001, 1e6);
    else if (a == "--travel") num(o.plant.travelTime, 0, 3600);
    else if (a == "--inflight") num(o.plant.inflight, 0, 60);
    else if (a == "--noise") num(o.plant.noise, 0, 1000);
    else if (a == "--fast") num(o.fast, 0.001, 1000);
    else if (a == "--piece-delay") {
      // The option is in milliseconds and the field in seconds: 50 becomes 0.05. --late-delay
      // below is converted the same way.
      num(o.pieceDelay, 0, 10000);
      o.pieceDelay /= 1000;
    } else if (a == "--late-delay") {
      num(o.lateDelay, 0, 60000);
      o.lateDelay /= 1000;
    } else if (a == "--mix-time") {
      num(o.plant.mixTime, 0, 3600);
    } else if (a == "--decimals") {
      std::string text = v;
      const auto eq = text.find('=');
      std::optional<int> device;
      if (eq != std::string::npos) {
        device = deviceFromName(text.substr(0, eq));
        // Device 0 is rejected here because only indicators have decimal places; a name
        // deviceFromName does not know is rejected the same way.
        if (!device || *device == 0) {
          std::fprintf(stderr, "korvan-plantsim: --decimals: unknown indicator '%s'\n", text.substr(0, eq).c_str());
          return 2;
        }
        // v is pointed past the '=' within the same argument, so num reads only the digits: for
        // "ind4=2" it reads "2".
        v = argv[i] + eq + 1;
      }
      double d = 0;
      num(d, 0, 4);
      // num accepts any number from 0 to 4, so this check rejects fractions such as 1.5.
      if (d != static_cast<int>(d)) {
        std::fprintf(stderr, "korvan-plantsim: --decimals: '%s' is not a whole number\n", v);
        return 2;
      }
      // Device N sets entry N-1, and an option without a device overwrites every entry. Order
      // therefore matters: "--decimals 1 --decimals ind4=2" leaves ind4 at 2 and the others at 1,
      // while the reverse order leaves all at 1.
      if (device)
        o.plant.decimals[static_cast<std::size_t>(*device - 1)] = static_cast<int>(d);
      else
        o.plant.decimals.fill(static_cast<int>(d));
    } else if (a == "--seed") {
      double d = 0;
      // The upper bound of 4e9 keeps the value within the range of a 32-bit unsigned before the
      // cast.
      num(d, 0, 4e9);
      o.plant.seed = static_cast<unsigned>(d);
    } else {
      std::fprintf(stderr, "korvan-plantsim: unknown option %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  // A --config naming a missing file is refused here; without this check readSettings would
  // quietly run with every default.
  if (!config.empty()) {
    struct stat st {};
    if (::stat(config.c_str(), &st) != 0) {
      std::fprintf(stderr, "korvan-plantsim: no configuration file %s\n", config.c_str());
      return 2;
    }
  }
  // Without a file every key keeps its default.
  korvan::readSettings(korvan::cp874::fromUtf8(config), o.comm);
  if (!mixtype.empty()) o.comm.VMIXTYPE = mixtype;
  // Fault names are checked only after every option is parsed, so a bad fault is reported after
  // any bad option earlier in the command line.
  for (auto& [who, kind] : faults) {
    auto fault = faultFromName(kind);
    if (!fault) {
      std::fprintf(stderr, "korvan-plantsim: unknown fault '%s'\n", kind.c_str());
      return 2;
    }
    if (who == "all") {
      // "all" adds the fault to devices 0 through 8, nine entries.
      for (int d = 0; d <= 8; ++d) o.faults.emplace_back(d, *fault);
      continue;
    }
    auto device = deviceFromName(who);
    if (!device) {
      std::fprintf(stderr, "korvan-plantsim: unknown device '%s'\n", who.c_str());
      return 2;
    }
    o.faults.emplace_back(*device, *fault);
  }
  try {
    Simulator sim(o);
    // The device path is the first line on standard output and is flushed before run, so a program
    // reading this tool's output through a pipe gets it while the simulator is running.
    std::printf("%s\n", sim.devicePath().c_str());
    if (!o.linkPath.empty()) std::printf("link %s -> %s\n", o.linkPath.c_str(), sim.devicePath().c_str());
    std::fflush(stdout);
    // The pointer is published before the handlers are installed, so a signal arriving right after
    // installation finds the simulator.
    gSim = &sim;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    sim.run();
    gSim = nullptr;
  } catch (const SimError& e) {
    // Simulator failures exit 1, while mistakes in the options exit 2.
    std::fprintf(stderr, "korvan-plantsim: %s\n", e.what());
    return 1;
  }
  return 0;
}
