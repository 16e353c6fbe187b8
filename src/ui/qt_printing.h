#pragma once
// The page painter of the korvan program: a job goes to the installed printer
// named for it ("Ticket", "Report") or, when there is none, to the one the
// operator picks in the printer-selection dialog; with preview it is shown in
// the print preview first and printed from there.
//
// The pages are recorded while the job runs and played onto the printer when
// it ends: the preview needs to draw them again whenever it wants, and a job
// that has only begun is never half-printed. Measures (resolution, page size,
// text widths) come from the chosen printer, so the recording lays out as the
// printout will.
#include <QPrinter>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "platform/qt_page_painter.h"

class QPrintPreviewDialog;
class QWidget;

namespace korvan::ui {

// What a print job asks of the platform. The program uses the system's; tests
// replace them.
struct PrintHooks {
  // The names of the installed printers.
  std::function<QStringList()> printers;
  // The printer-selection dialog (after a beep); false when cancelled.
  std::function<bool(QPrinter&, QWidget* parent)> choosePrinter;
  // Shows the preview until it is closed; true when the operator printed from it.
  std::function<bool(QPrintPreviewDialog&)> showPreview;
  // Sends a file's bytes unchanged to the printer; false when it could not.
  std::function<bool(const QPrinter&, const std::string& file)> sendRaw;
};
// The system's answers.
PrintHooks systemPrintHooks();

// The printing side of one program: the platform's answers and the printer
// set-up the operator made ("การพิมพ์"), whose paper and margins every job
// sent to a printer named for it takes. The program's session owns one.
struct PrintPlatform {
  PrintPlatform();
  PrintHooks hooks;
  QPrinter setup;
};

// The printer for `word`: the first installed one whose name equals it
// (ignoring case), else the first whose name contains it; empty when none.
QString matchPrinter(const QString& word, const QStringList& installed);

class PrinterPagePainter : public PagePainter {
 public:
  // `printerWord`: "Ticket" or "Report". `preview`: show the preview first.
  // Things left out of the pages are told through `dialogs` once the job ends.
  PrinterPagePainter(const QString& printerWord, bool preview, Dialogs& dialogs, PrintPlatform& platform,
                     QWidget* parent = nullptr);
  ~PrinterPagePainter() override;

  void setDocumentName(const std::string& name) override;
  void setLandscape(bool landscape) override;
  void setPaperSize(int widthTenthMm, int lengthTenthMm) override;
  void setFont(int n, const PrintFont& font) override;
  void setPen(int n, int width) override;
  double dpiX() const override;
  double dpiY() const override;
  int pageWidth() const override;
  int pageHeight() const override;
  bool beginPage() override;
  void endPage() override;
  bool endJob() override;
  // A printer took the pages (printed straight, or printed from the
  // preview), also one the printer dialog set to write a file.
  bool isPrinter() const override;
  void drawText(int x, int y, std::string_view text, int font) override;
  int textWidth(std::string_view text, int font) override;
  void drawLine(int x1, int y1, int x2, int y2, int pen) override;
  void drawImage(int x, int y, int width, int height, const std::string& file) override;
  void drawMetafile(const std::string& file) override;
  void rawPassThrough(const std::string& file) override;

  int pages() const { return pages_; }
  // The printer the job went to (for the operator's messages and tests).
  const QPrinter& printer() const { return *printer_; }
  // False when the operator cancelled the printer selection: nothing is printed.
  bool chosen() const { return state_ == State::Chosen; }

 private:
  using Op = std::function<void(QtPagePainter&)>;
  // Chooses the printer the first time the job needs it.
  bool ready();
  void record(Op op);
  // Plays the recorded job onto `target`; raw data goes to `rawTo` (or is kept).
  bool play(QPrinter& target, const std::function<bool(const std::string&)>& rawTo);
  void tell(const std::string& message);

  QString word_;
  bool preview_;
  Dialogs& dialogs_;
  PrintPlatform& platform_;
  QWidget* parent_;
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<QtPagePainter> measure_;
  enum class State { Unchosen, Chosen, Cancelled } state_ = State::Unchosen;
  std::vector<Op> ops_;
  int pages_ = 0;
  bool printed_ = false;
  bool playFailed_ = false;
  std::vector<std::string> raw_;
  std::vector<std::string> notices_;
  std::set<std::string> said_;
};

}  // namespace korvan::ui
