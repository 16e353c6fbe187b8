#pragma once
// Batch tolerances: how far a material's recorded actual may lie from its
// target, in per cent of the target, by kind of material (aggregates,
// cement, water, additives; Settings VTOLAGG, VTOLCMT, VTOLWAT, VTOLADD).
// Nothing of it is stored: whether a batch is within its tolerances follows
// from the targets and actuals of its record.
#include <string>
#include <vector>

#include "app/settings.h"
#include "batching/run_records.h"

namespace korvan::batching {

struct Tolerances {
  double AGG = 2, CEM = 1, WAT = 1.5, ADD = 3;  // per cent
};
Tolerances tolerancesOf(const Settings& s);

// One material outside its tolerance.
struct Deviation {
  std::string material;  // code page 874: "หิน/ทราย 1", "ปูน 2", "น้ำ", "น้ำยา 3"
  double target = 0, actual = 0;
  double percent = 0;    // (actual - target) / target, in per cent
};

// The materials of a batch whose actual lies outside its tolerance of its
// target, in the order aggregates 1..4, cement 1..4, water, additives 1..4.
// Both are taken as the record holds them, to two decimals; a material
// without a target (0) has no tolerance.
std::vector<Deviation> deviations(const Materials& target, const Materials& actual, const Tolerances& tol);

// The material names used in messages: kind 'A' aggregates, 'C' cement,
// 'W' water, 'D' additives (additives), k 1..4.
std::string materialName(char kind, int k);

// "ปูน 1 +2.4%, น้ำยา 2 -25.0%".
std::string deviationText(const std::vector<Deviation>& d);

}  // namespace korvan::batching
