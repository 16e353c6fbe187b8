#pragma once
// What a model asks of the operator. The Qt build answers with real message
// boxes; tests answer from a script. Texts and captions are code page 874
// bytes; many captions begin with two blanks, which are part of the caption.
#include <optional>
#include <string>
#include <vector>

namespace korvan {

enum class MessageKind { Info, Warning, Stop };

// Default captions of the four message boxes.
inline const std::string kInfoCaption = "Information";
inline const std::string kWarningCaption = "Alert";
inline const std::string kStopCaption = "Stop";
inline const std::string kYesNoCaption = "Select an option";

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A message box with an OK button: information, warning or stop icon.
  virtual void message(MessageKind kind, const std::string& text, const std::string& caption) = 0;
  // A Yes/No question whose default button is No; true for Yes.
  virtual bool askYesNo(const std::string& text, const std::string& caption) = 0;

  // A pick list: the index chosen in `items`, or nullopt when cancelled.
  virtual std::optional<std::size_t> pickList(const std::string& title, const std::vector<std::string>& items,
                                              std::size_t initial) {
    (void)title, (void)items, (void)initial;
    return std::nullopt;
  }
  // File choices: a path (this system's form, UTF-8) or nullopt when cancelled.
  // `filter` is a Qt-style filter such as "Text (*.txt)".
  virtual std::optional<std::string> openFile(const std::string& title, const std::string& dir,
                                              const std::string& filter) {
    (void)title, (void)dir, (void)filter;
    return std::nullopt;
  }
  virtual std::optional<std::string> saveFile(const std::string& title, const std::string& dir,
                                              const std::string& filter) {
    (void)title, (void)dir, (void)filter;
    return std::nullopt;
  }

  // The wait window: shown with `text` over the program while a long task
  // runs, until waitEnd(). Nested calls replace the text.
  virtual void waitBegin(const std::string& text) { (void)text; }
  virtual void waitEnd() {}

  void info(const std::string& text, const std::string& caption = kInfoCaption) {
    message(MessageKind::Info, text, caption);
  }
  void warning(const std::string& text, const std::string& caption = kWarningCaption) {
    message(MessageKind::Warning, text, caption);
  }
  void stop(const std::string& text, const std::string& caption = kStopCaption) {
    message(MessageKind::Stop, text, caption);
  }
  bool yesNo(const std::string& text, const std::string& caption = kYesNoCaption) {
    return askYesNo(text, caption);
  }
};

}  // namespace korvan
