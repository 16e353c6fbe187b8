#pragma once
// The program's own arithmetic divides through this one helper: a division by
// zero yields 0 (a batch size from a zero capacity, an average of nothing),
// as the error handler settles it silently everywhere else.
namespace korvan {

inline double divide(double numerator, double denominator) {
  return denominator == 0 ? 0.0 : numerator / denominator;
}

}  // namespace korvan
