#pragma once
// The two documents of a production order: the delivery ticket (PROPRN, a
// template of absolute positions) and the batch list (DETPRN, a line
// template laid out by the layout engine). Both expect the order screen's
// tables open: Data positioned on the order, Detail in order-key and batch
// order, and the code tables related to Data.
#include <string>
#include <vector>

#include "print/print_job.h"
#include "xbase/expr/expr.h"
#include "xbase/expr/value.h"

namespace korvan::print {

// The delivery ticket of the current Data record from template cForm + ".txt"
// in CDRV1. A ticket already printed is printed again only for a user whose
// trust level is above 3 and who confirms; PRINTED is raised (up to 99) only
// when the job was accepted by a printer.
JobResult PROPRN(PrintEnv& env, PagePainter& painter, const std::string& cForm);

// Executes the lines of `section` of a ticket template on the current page
// (PSUM and the fonts as the ticket job set them up); pictures are read from
// the installation's directories only.
class TicketTemplate {
 public:
  TicketTemplate(const std::vector<std::string>& lines, PagePainter& painter, const xbase::Context& ctx);
  void bind(xbase::Memvars::Scope& scope);
  void PRINTXT(char section, const PrintEnv& env);
  xbase::Value& sums() { return PSUM_; }
  xbase::Context& context() { return ctx_; }

 private:
  std::vector<std::string> lines_;
  PagePainter& painter_;
  xbase::Context ctx_;
  xbase::Value PSUM_;
};

// The batch list of the current Data record from Detail.txt in CDRV1.
JobResult DETPRN(PrintEnv& env, PagePainter& painter);

}  // namespace korvan::print
