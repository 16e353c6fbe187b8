/*
 * Each call opens Consec under alias CONSEC_W, goes to the top record in order 0, reads or sets
 * its CSNO, then closes the alias.
 */
#include "admin/consec_counter.h"

#include "store/layouts.h"

namespace korvan::admin {

bool ConsecCounter::open() {
  const store::TableLayout* l = store::findLayout("Consec");
  return store_.OPEN(s_.CDRV1, l->name, l->keyExpr, false, l->name, l->index, "CONSEC_W");
}

std::optional<double> ConsecCounter::read() {
  if (!open()) return std::nullopt;
  xbase::WorkArea* a = store_.current();
  a->setOrder(0);
  a->goTop();
  const int f = a->table().fieldIndex("CSNO");
  std::optional<double> n;
  // A table without CSNO or with no records yields nullopt.
  if (f >= 0 && !a->eof()) n = a->table().number(f);
  store_.workspace().close("CONSEC_W");
  return n;
}

bool ConsecCounter::write(double next) {
  if (!open()) return false;
  xbase::WorkArea* a = store_.current();
  a->setOrder(0);
  a->goTop();
  const int f = a->table().fieldIndex("CSNO");
  bool done = false;
  // Any failed condition returns false, but locks are still released and the alias closed.
  if (f >= 0 && !a->eof() && store_.REC_LOCK(0)) {
    a->table().setNumber(f, next);
    a->commit();
    done = true;
  }
  store_.unlockAll();
  store_.workspace().close("CONSEC_W");
  return done;
}

}  // namespace korvan::admin
