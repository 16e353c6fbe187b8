#pragma once
// The messages the table store shows go through this interface: the Qt build
// answers with message boxes, tests record them.
#include <string>

namespace korvan::store {

class StoreDialogs {
 public:
  virtual ~StoreDialogs() = default;
  virtual void info(const std::string& text, const std::string& caption) = 0;
  virtual void warning(const std::string& text, const std::string& caption) = 0;
  virtual void stop(const std::string& text, const std::string& caption) = 0;
  virtual bool ask(const std::string& text, const std::string& caption) = 0;
};

}  // namespace korvan::store
