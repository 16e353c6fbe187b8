#pragma once
// A division whose divisor comes from the settings or the data (a mixer
// capacity, a flow rate, an order's quantity) may meet a zero. This helper
// gives 0 then, as the error handler settles a division by zero in an
// expression, instead of the infinity or NaN of plain floating-point
// division that would run on into set points and records.
namespace korvan {

inline double divide(double numerator, double denominator) {
  return denominator == 0 ? 0.0 : numerator / denominator;
}

}  // namespace korvan
