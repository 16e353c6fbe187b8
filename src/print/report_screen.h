#pragma once
// The report screen's rules without widgets: which ranges the selection
// dialog asks for, how each value is shown, how a typed value becomes the
// selection, and which report of the pick list a code names. The Qt view
// binds one edit per field to it.
#include <optional>
#include <string>
#include <vector>

#include "print/report.h"

namespace korvan::print {

// Straight to the printer only when the printer setting says "N".
bool withPreview(const std::string& CPRINTER);

// A report code as the pick list compares it: without its blanks.
std::string blanksRemoved(const std::string& code);

class ReportScreen {
 public:
  enum class Picture { Code, DocNo, Date };  // "@!", "999999", "dd/mm/yyyy"
  // One range of the dialog: its label, the names of its two fields, their
  // picture and width (a code's: the wider of its two present values), and
  // the code table (1..6) its codes must be found in, 0 for none.
  struct Range {
    std::string label;
    std::string from, to;
    Picture picture = Picture::Code;
    int width = 0;
    int codeTable = 0;
  };

  // CSUBNAME names the delivery-site range when it is set.
  ReportScreen(Report& report, std::string CSUBNAME);

  // A code-table report (form 1) asks for one code range, the table named
  // by characters 4 and 5 of its code; the others for company, formula,
  // site, document number and date.
  const std::vector<Range>& ranges() const { return ranges_; }
  const Range* range(const std::string& field) const;
  // The present value of a field as the dialog shows it: without the blanks
  // that fill it to its width; a date as dd/mm/yyyy (the empty date "/  /").
  std::string shown(const std::string& field) const;
  // The value typed into a field, taken into the selection: a code bound
  // upper case and blank-filled to its width (compared as the field's own
  // text), a document number with its leading zeros to six digits, a date
  // read as dd/mm/yyyy (none when it is not one).
  void take(const std::string& field, const std::string& typed);
  // A code as it is looked up in its table: trimmed, upper case.
  static std::string codeTyped(const std::string& typed);

 private:
  std::string* text(const std::string& field) const;
  xbase::Value* day(const std::string& field) const;

  Report& report_;
  std::vector<Range> ranges_;
};

}  // namespace korvan::print
