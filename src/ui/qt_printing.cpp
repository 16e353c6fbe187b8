#include "ui/qt_printing.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QProcess>

#include "ui/qt_dialogs.h"

namespace korvan::ui {

PrintHooks systemPrintHooks() {
  PrintHooks h;
  h.printers = [] { return QPrinterInfo::availablePrinterNames(); };
  h.choosePrinter = [](QPrinter& printer, QWidget* parent) {
    QApplication::beep();
    QPrintDialog dlg(&printer, parent);
    return dlg.exec() == QDialog::Accepted;
  };
  h.showPreview = [](QPrintPreviewDialog& dlg) { return dlg.exec() == QDialog::Accepted; };
  h.sendRaw = [](const QPrinter& printer, const std::string& file) {
    // The print system takes the bytes as they are; a printer that writes a
    // file (PDF) has no place for them.
    if (!printer.outputFileName().isEmpty() || printer.printerName().isEmpty()) return false;
    return QProcess::execute(QStringLiteral("lp"), {QStringLiteral("-d"), printer.printerName(), QStringLiteral("-o"),
                                                    QStringLiteral("raw"), QString::fromStdString(file)}) == 0;
  };
  return h;
}

PrintPlatform::PrintPlatform() : hooks(systemPrintHooks()), setup(QPrinter::HighResolution) {}

namespace {

// The preview's own print button asks for a printer again; the printer was
// chosen before the pages were laid out for it, so the button prints there.
void printStraightFromPreview(QPrintPreviewDialog& dlg) {
  auto* pages = dlg.findChild<QPrintPreviewWidget*>();
  if (!pages) return;
  const QString print = QCoreApplication::translate("QPrintPreviewDialog", "Print");
  for (QAction* a : dlg.findChildren<QAction*>()) {
    if (a->text() != print) continue;
    QObject::disconnect(a, nullptr, &dlg, nullptr);
    QObject::connect(a, &QAction::triggered, &dlg, [&dlg, pages] {
      pages->print();
      dlg.accept();
    });
  }
}

}  // namespace

QString matchPrinter(const QString& word, const QStringList& installed) {
  for (const QString& name : installed)
    if (name.compare(word, Qt::CaseInsensitive) == 0) return name;
  for (const QString& name : installed)
    if (name.contains(word, Qt::CaseInsensitive)) return name;
  return {};
}

PrinterPagePainter::PrinterPagePainter(const QString& printerWord, bool preview, Dialogs& dialogs,
                                       PrintPlatform& platform, QWidget* parent)
    : word_(printerWord),
      preview_(preview),
      dialogs_(dialogs),
      platform_(platform),
      parent_(parent),
      printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)),
      measure_(std::make_unique<QtPagePainter>(*printer_, true)) {}

PrinterPagePainter::~PrinterPagePainter() = default;

bool PrinterPagePainter::ready() {
  if (state_ == State::Unchosen) {
    const QString name = matchPrinter(word_, platform_.hooks.printers ? platform_.hooks.printers() : QStringList());
    if (!name.isEmpty()) {
      printer_->setPrinterName(name);
      // The paper and margins the printer set-up left.
      printer_->setPageLayout(platform_.setup.pageLayout());
      state_ = State::Chosen;
    } else {
      state_ = platform_.hooks.choosePrinter && platform_.hooks.choosePrinter(*printer_, parent_) ? State::Chosen
                                                                                            : State::Cancelled;
    }
    // The fonts made so far measure again on the printer chosen.
    if (state_ == State::Chosen)
      for (const Op& op : ops_) op(*measure_);
  }
  return state_ == State::Chosen;
}

void PrinterPagePainter::record(Op op) {
  if (!ready()) return;
  op(*measure_);
  ops_.push_back(std::move(op));
}

void PrinterPagePainter::tell(const std::string& message) {
  if (said_.insert(message).second) notices_.push_back(message);
}

void PrinterPagePainter::setDocumentName(const std::string& name) {
  // The printer dialog proposes the PDF file's name from it: titles here
  // begin with blanks, and a slash would make a folder of it.
  QString doc = qt(name).trimmed();
  doc.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('\\'), QLatin1Char('-'));
  printer_->setDocName(doc);
}

void PrinterPagePainter::setLandscape(bool landscape) {
  record([landscape](QtPagePainter& p) { p.setLandscape(landscape); });
}

void PrinterPagePainter::setPaperSize(int w, int l) {
  record([w, l](QtPagePainter& p) { p.setPaperSize(w, l); });
}

void PrinterPagePainter::setFont(int n, const PrintFont& font) {
  // Fonts are made before the job asks for the printer: the measuring painter
  // takes them at once, and again once the printer is chosen.
  measure_->setFont(n, font);
  if (state_ == State::Cancelled) return;
  ops_.push_back([n, font](QtPagePainter& p) { p.setFont(n, font); });
}

void PrinterPagePainter::setPen(int n, int width) {
  measure_->setPen(n, width);
  if (state_ == State::Cancelled) return;
  ops_.push_back([n, width](QtPagePainter& p) { p.setPen(n, width); });
}

double PrinterPagePainter::dpiX() const {
  const_cast<PrinterPagePainter*>(this)->ready();
  return measure_->dpiX();
}
double PrinterPagePainter::dpiY() const {
  const_cast<PrinterPagePainter*>(this)->ready();
  return measure_->dpiY();
}
int PrinterPagePainter::pageWidth() const {
  const_cast<PrinterPagePainter*>(this)->ready();
  return measure_->pageWidth();
}
int PrinterPagePainter::pageHeight() const {
  const_cast<PrinterPagePainter*>(this)->ready();
  return measure_->pageHeight();
}

int PrinterPagePainter::textWidth(std::string_view text, int font) {
  ready();
  return measure_->textWidth(text, font);
}

bool PrinterPagePainter::beginPage() {
  // A cancelled selection prints nothing, but the job runs to its end.
  if (!ready()) return true;
  ++pages_;
  ops_.push_back([this](QtPagePainter& p) {
    if (!p.beginPage()) playFailed_ = true;
  });
  return true;
}

void PrinterPagePainter::endPage() {}

void PrinterPagePainter::drawText(int x, int y, std::string_view text, int font) {
  if (!ready()) return;
  ops_.push_back([x, y, t = std::string(text), font](QtPagePainter& p) { p.drawText(x, y, t, font); });
}

void PrinterPagePainter::drawLine(int x1, int y1, int x2, int y2, int pen) {
  if (!ready()) return;
  ops_.push_back([=](QtPagePainter& p) { p.drawLine(x1, y1, x2, y2, pen); });
}

void PrinterPagePainter::drawImage(int x, int y, int width, int height, const std::string& file) {
  if (!ready()) return;
  ops_.push_back([=](QtPagePainter& p) { p.drawImage(x, y, width, height, file); });
}

void PrinterPagePainter::drawMetafile(const std::string& file) {
  if (!ready()) return;
  ops_.push_back([=](QtPagePainter& p) { p.drawMetafile(file); });
}

void PrinterPagePainter::rawPassThrough(const std::string& file) {
  if (!ready()) return;
  ops_.push_back([=](QtPagePainter& p) { p.rawPassThrough(file); });
}

bool PrinterPagePainter::play(QPrinter& target, const std::function<bool(const std::string&)>& rawTo) {
  QtPagePainter out(target, true);
  out.notify = [this](const std::string& m) { tell(m); };
  out.rawSink = rawTo;
  playFailed_ = false;
  for (const Op& op : ops_) op(out);
  const bool ended = out.endJob();
  return ended && !playFailed_;
}

bool PrinterPagePainter::endJob() {
  bool ok = true;
  if (state_ == State::Chosen && pages_ > 0) {
    auto rawFailed = [this](const std::string& file) {
      tell(bytes(QStringLiteral("ข้อมูลส่งตรงเครื่องพิมพ์ %1 ไม่ถึงเครื่องพิมพ์").arg(QString::fromStdString(file))));
    };
    if (!preview_) {
      ok = play(*printer_, [&](const std::string& file) {
        if (!platform_.hooks.sendRaw || !platform_.hooks.sendRaw(*printer_, file)) rawFailed(file);
        return true;
      });
      printed_ = ok;
    } else {
      QPrintPreviewDialog dlg(printer_.get(), parent_);
      dlg.setWindowTitle(printer_->docName());
      // Raw data cannot be shown; it goes to the printer when the pages do.
      QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [this](QPrinter* p) {
        play(*p, [this](const std::string& file) {
          if (std::find(raw_.begin(), raw_.end(), file) == raw_.end()) raw_.push_back(file);
          return true;
        });
      });
      printStraightFromPreview(dlg);
      printed_ = platform_.hooks.showPreview && platform_.hooks.showPreview(dlg);
      if (printed_)
        for (const std::string& file : raw_)
          if (!platform_.hooks.sendRaw || !platform_.hooks.sendRaw(*printer_, file)) rawFailed(file);
    }
  }
  for (const std::string& m : notices_) dialogs_.info(m);
  notices_.clear();
  return ok;
}

bool PrinterPagePainter::isPrinter() const {
  // A file chosen in the printer dialog (print to PDF) is output the
  // operator asked for and the system accepted, as paper is.
  return state_ == State::Chosen && printed_;
}

}  // namespace korvan::ui
