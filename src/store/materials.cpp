/*
 * Reads and writes the thirteen materials as weight fields named from kMaterials plus a suffix, so
 * one set of code serves both target and actual fields. Each helper looks fields up by name and
 * skips those the open table lacks; orderTotals sums the actual weights of one indent's batches.
 */
#include "store/materials.h"

namespace korvan::store {

namespace {

std::string name(std::size_t i, char suffix) { return std::string(kMaterials[i]) + suffix; }

template <class Record>
void write(Record& r, char suffix, const Materials& m) {
  for (std::size_t i = 0; i < m.size(); ++i) {
    const int f = r.fieldIndex(name(i, suffix));
    if (f >= 0) r.setNumber(f, m[i]);
  }
}

}  // namespace

Materials readMaterials(const xbase::Table& t, char suffix) {
  Materials m;
  for (std::size_t i = 0; i < m.size(); ++i) {
    const int f = t.fieldIndex(name(i, suffix));
    // A field the table lacks reads 0, so totals built from older layouts stay defined.
    m[i] = f < 0 ? 0 : t.number(f);
  }
  return m;
}

void writeMaterials(xbase::Table& t, char suffix, const Materials& m) { write(t, suffix, m); }
void writeMaterials(xbase::RecordImage& r, char suffix, const Materials& m) { write(r, suffix, m); }

bool holdsMaterials(const xbase::Table& t, char suffix, const Materials& m) {
  for (std::size_t i = 0; i < m.size(); ++i) {
    const int f = t.fieldIndex(name(i, suffix));
    if (f < 0) continue;
    const xbase::Field& fd = t.field(f);
    // Text is compared instead of doubles, so a value that rounds to what is stored at the field's
    // width and decimals counts as already held.
    if (t.raw(f) != xbase::formatNumber(m[i], fd.width, fd.decimals)) return false;
  }
  return true;
}

void addBatch(Materials& totals, const Materials& batch) {
  for (std::size_t i = 0; i < totals.size(); ++i) totals[i] += batch[i];
}

Materials orderTotals(xbase::WorkArea& detail, const std::string& INDENT) {
  Materials totals;
  const xbase::Table& t = detail.table();
  const int key = t.fieldIndex("INDENT");
  if (key < 0) return totals;
  // The seek lands on the indent's first batch, and the loop stops at the first differing key or
  // at end of file.
  for (detail.seek(INDENT); !detail.eof() && t.raw(key) == INDENT; detail.skip(1))
    if (!detail.deleted()) addBatch(totals, readMaterials(t, 'A'));
  return totals;
}

}  // namespace korvan::store
