/*
 * Turns an error record into its one-line text, which Error keeps as its runtime_error message.
 */
#include "xbase/error.h"

namespace korvan {

std::string ERRORMESSAGE(const ErrorRecord& rec) {
  std::string s;
  if (rec.osCode != 0)
    s = "(DOS Error " + std::to_string(rec.osCode) + ") ";
  else
    s = rec.severity > 1 ? "Error " : "Warning ";
  s += rec.subsystem.empty() ? "???" : rec.subsystem;
  s += rec.subCode ? "/" + std::to_string(*rec.subCode) : "/???";
  if (!rec.description.empty()) s += "  " + rec.description;
  if (!rec.fileName.empty())
    s += ": " + rec.fileName;
  else if (!rec.operation.empty())
    s += ": " + rec.operation;
  return s;
}

// The base class is initialized before rec_, so the message is built from rec before rec is moved.
Error::Error(ErrorRecord rec) : std::runtime_error(ERRORMESSAGE(rec)), rec_(std::move(rec)) {}

}  // namespace korvan
