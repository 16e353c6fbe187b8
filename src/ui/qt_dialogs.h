#pragma once
// The Qt answers to what the models ask: message boxes, pick lists, file
// choices, and the error handler's dialog.
#include <QString>
#include <QWidget>
#include <string>

#include "app/dialogs.h"
#include "errors/error_handler.h"

namespace korvan::ui {

// Code page 874 bytes -> QString, and back.
QString qt(const std::string& cp874Text);
std::string bytes(const QString& text);
// A UTF-8 literal of the source (a Thai label) as a Qt string.
inline QString T(const char* utf8) { return QString::fromUtf8(utf8); }

class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

  void message(MessageKind kind, const std::string& text, const std::string& caption) override;
  bool askYesNo(const std::string& text, const std::string& caption) override;
  std::optional<std::size_t> pickList(const std::string& title, const std::vector<std::string>& items,
                                      std::size_t initial) override;
  std::optional<std::string> openFile(const std::string& title, const std::string& dir,
                                      const std::string& filter) override;
  std::optional<std::string> saveFile(const std::string& title, const std::string& dir,
                                      const std::string& filter) override;
  void waitBegin(const std::string& text) override;
  void waitEnd() override;

 private:
  QWidget* parent_;
  QWidget* wait_ = nullptr;
};

// The error dialog: the description, the call-stack list, a button that opens
// Error.log in the system's text editor, and Retry / Quit / Default.
class QtErrorDialog : public ErrorDialog {
 public:
  explicit QtErrorDialog(QString logFile = QStringLiteral("Error.log")) : logFile_(std::move(logFile)) {}
  ErrorAction ask(const ErrorDialogRequest& request) override;
  void fallbackStop(const std::string& text) override;

 private:
  QString logFile_;
};

}  // namespace korvan::ui
