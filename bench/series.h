// A figure's value in each run of the benchmark, and the median and spread the tables print.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value at p percent of the sorted values, the nearest rank.
inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index =
      static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

struct Series {
  std::vector<double> runs;
  void Add(double v) { runs.push_back(v); }
  double Median() const { return bench::Median(runs); }
  double Low() const { return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end()); }
  double High() const { return runs.empty() ? 0 : *std::max_element(runs.begin(), runs.end()); }
};

}  // namespace bench
