/*
 * Compares a batch's targets and actuals material by material against per-kind tolerances from
 * Settings, and formats the materials that fall outside them. deviations runs check over fourteen
 * materials in a fixed order. check rounds both values to two decimals, skips materials without a
 * positive target, and appends a Deviation whose percent is taken relative to the target.
 * deviationText joins the results.
 */
#include "batching/tolerance.h"

#include <cmath>

#include "xbase/text/cp874.h"
#include "xbase/text/number.h"

namespace korvan::batching {

Tolerances tolerancesOf(const Settings& s) { return {s.VTOLAGG, s.VTOLCMT, s.VTOLWAT, s.VTOLADD}; }

std::string materialName(char kind, int k) {
  switch (kind) {
    case 'A': return TH("หิน/ทราย ") + std::to_string(k);
    case 'C': return TH("ปูน ") + std::to_string(k);
    case 'W': return TH("น้ำ");
    default: return TH("น้ำยา ") + std::to_string(k);
  }
}

namespace {

// Two decimals, as the record holds them: 7.126 gives 712.6, rounded to 713, which is 7.13.
double stored(double v) { return std::round(v * 100) / 100; }

void check(std::vector<Deviation>& out, char kind, int k, double target, double actual, double tolerance) {
  target = stored(target);
  actual = stored(actual);
  // Written as a negation so that a NaN target is skipped along with zero and negative ones, which
  // also keeps the percent below from dividing by zero.
  if (!(target > 0)) return;
  // Outside is beyond the tolerance; a hair of binary error is not.
  if (std::fabs(actual - target) <= target * tolerance / 100 + 1e-9) return;
  // Example: target 100, actual 103 and tolerance 2 give a limit of 2 against a gap of 3, so a
  // Deviation of +3 per cent is recorded.
  out.push_back({materialName(kind, k), target, actual, (actual - target) * 100 / target});
}

}  // namespace

std::vector<Deviation> deviations(const Materials& target, const Materials& actual, const Tolerances& tol) {
  std::vector<Deviation> out;
  for (int k = 1; k <= 4; ++k) check(out, 'A', k, target.AGG[k], actual.AGG[k], tol.AGG);
  for (int k = 1; k <= 4; ++k) check(out, 'C', k, target.CEM[k], actual.CEM[k], tol.CEM);
  check(out, 'W', 1, target.WAT, actual.WAT, tol.WAT);
  for (int k = 1; k <= 4; ++k) check(out, 'D', k, target.ADD[k], actual.ADD[k], tol.ADD);
  return out;
}

std::string deviationText(const std::vector<Deviation>& d) {
  std::string text;
  for (const Deviation& x : d) {
    if (!text.empty()) text += ", ";
    text += x.material + " " + (x.percent >= 0 ? "+" : "") + fixedText(x.percent, 1) + "%";
  }
  return text;
}

}  // namespace korvan::batching
