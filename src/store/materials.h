#pragma once
// The thirteen materials of an order or a batch, read from and written to
// the weight fields of Data and Detail, and the one rule for an order's
// actual totals.
#include <array>
#include <cstddef>
#include <string>

#include "xbase/db/dbf.h"
#include "xbase/db/record_image.h"
#include "xbase/db/workarea.h"

namespace korvan::store {

// Values by material number 1..4; index 0 is not used.
using Values = std::array<double, 5>;

// Aggregates 1-4, cements 1-4, water, additives 1-4. By name and number as
// the tables name them (AGG[2] is AGG_2F or AGG_2A), or by their place on
// the forms, 0 to 12: m[0] is AGG[1], m[4] CEM[1], m[8] WAT, m[9] ADD[1].
struct Materials {
  Values AGG{};
  Values CEM{};
  double WAT = 0;
  Values ADD{};

  static constexpr std::size_t size() { return 13; }
  double& operator[](std::size_t i) { return i < 4 ? AGG[i + 1] : i < 8 ? CEM[i - 3] : i == 8 ? WAT : ADD.at(i - 8); }
  const double& operator[](std::size_t i) const {
    return i < 4 ? AGG[i + 1] : i < 8 ? CEM[i - 3] : i == 8 ? WAT : ADD.at(i - 8);
  }
  bool operator==(const Materials&) const = default;
};

// The field names without their suffix ("F" target, "A" actual), in the
// order of the forms.
inline constexpr std::array<const char*, 13> kMaterials = {"AGG_1", "AGG_2", "AGG_3", "AGG_4", "CEM_1",
                                                           "CEM_2", "CEM_3", "CEM_4", "WAT_1", "ADD_1",
                                                           "ADD_2", "ADD_3", "ADD_4"};

// The fields with `suffix` of the record in the buffer; a field the table
// lacks reads 0.
Materials readMaterials(const xbase::Table& t, char suffix);
// Into the record (the table's buffer or an image being made); a field the
// table lacks is left out.
void writeMaterials(xbase::Table& t, char suffix, const Materials& m);
void writeMaterials(xbase::RecordImage& r, char suffix, const Materials& m);
// True when the fields already hold `m` as writeMaterials would store it:
// compared at the fields' own decimals, so 0.1 + 0.2 is held by "0.30".
bool holdsMaterials(const xbase::Table& t, char suffix, const Materials& m);

// The one rule for an order's actual totals (AGG_1A ... ADD_4A of Data): the
// sum of the actual weights of its batches in Detail that are not marked
// deleted, each as its record holds it. `detail` is a Detail work area
// ordered by indent+batch; it is left past the order's batches.
Materials orderTotals(xbase::WorkArea& detail, const std::string& INDENT);
// The same sum over batches at hand; adds `batch` to `totals`.
void addBatch(Materials& totals, const Materials& batch);

}  // namespace korvan::store
