#pragma once
// The program's own call stack for the error report: functions that matter to
// an operator's report mark themselves with KORVAN_FRAME("NAME"). When an
// error unwinds the frames, the stack as it stood at the throw is kept until
// the handler takes it, so the report names the function the error arose in
// even though the handler runs further out (at the event loop).
#include <source_location>
#include <string>
#include <vector>

namespace korvan {

class CallFrame {
 public:
  CallFrame(const char* function, std::source_location where = std::source_location::current());
  ~CallFrame();
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

 private:
  int uncaught_;
};

// "module => function(line)", innermost first: the stack kept from the last
// unwinding when there is one (it is then cleared), else the frames now live.
std::vector<std::string> takeCallStack();
// The live frames only, innermost first.
std::vector<std::string> liveCallStack();

}  // namespace korvan

#define KORVAN_FRAME_CAT2(a, b) a##b
#define KORVAN_FRAME_CAT(a, b) KORVAN_FRAME_CAT2(a, b)
#define KORVAN_FRAME(name) ::korvan::CallFrame KORVAN_FRAME_CAT(korvanFrame_, __LINE__)(name)
