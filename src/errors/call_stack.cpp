#include "errors/call_stack.h"

#include <exception>
#include <filesystem>

namespace korvan {

namespace {

struct Frame {
  const char* function;
  std::source_location where;
};

// The program's own code runs on the user-interface thread only; the
// serial reader thread raises no errors of its own through this path.
thread_local std::vector<Frame> tFrames;
thread_local std::vector<std::string> tUnwound;
thread_local bool tCapturing = false;

std::string describe(const Frame& f) {
  std::string module = std::filesystem::path(f.where.file_name()).stem().string();
  return module + " => " + f.function + "(" + std::to_string(f.where.line()) + ")";
}

}  // namespace

CallFrame::CallFrame(const char* function, std::source_location where) : uncaught_(std::uncaught_exceptions()) {
  tFrames.push_back({function, where});
  tCapturing = false;  // running normally again: an older unwinding is over
}

CallFrame::~CallFrame() {
  if (std::uncaught_exceptions() > uncaught_ && !tCapturing) {
    tUnwound = liveCallStack();
    tCapturing = true;
  }
  tFrames.pop_back();
}

std::vector<std::string> liveCallStack() {
  std::vector<std::string> out;
  for (auto it = tFrames.rbegin(); it != tFrames.rend(); ++it) out.push_back(describe(*it));
  return out;
}

std::vector<std::string> takeCallStack() {
  if (!tUnwound.empty()) {
    std::vector<std::string> out;
    out.swap(tUnwound);
    tCapturing = false;
    return out;
  }
  return liveCallStack();
}

}  // namespace korvan
