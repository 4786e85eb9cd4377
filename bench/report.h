// One line of the summary table that `make bench` prints after every
// benchmark has run: what was measured, its figure, and its ratio to the
// baseline measured in the same run.
#pragma once

#include <cstdio>
#include <string>

namespace qs::bench {

inline void report(const std::string& what, const std::string& figure, const std::string& baseline, double ratio) {
  std::printf("TABLE\t%s\t%s\t%s\t%.2f\n", what.c_str(), figure.c_str(), baseline.c_str(), ratio);
}

inline std::string ms(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f ms", value);
  return buf;
}

}  // namespace qs::bench
