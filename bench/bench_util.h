#pragma once
// Timing and the table line shared by the benchmark programs. Each figure is a median over
// rounds in which ours and its anchor take turns, so that a load that comes and goes on the
// machine falls on both alike.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double NowMs() {
  static const double ticksPerMs = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / ticksPerMs;
}

inline double TimeMs(const std::function<void()>& work) {
  const double start = NowMs();
  work();
  return NowMs() - start;
}

// The value below which `fraction` of the samples lie (nearest rank); 0 for no samples.
inline double Percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  auto rank = static_cast<std::size_t>(fraction * static_cast<double>(samples.size()));
  return samples[std::min(rank, samples.size() - 1)];
}

inline double Median(std::vector<double> samples) { return Percentile(std::move(samples), 0.5); }

struct Pair {
  std::vector<double> ours;
  std::vector<double> anchor;
};

// `rounds` turns of anchor then ours, after `warmup` untimed turns of each.
inline Pair Alternate(int warmup, int rounds, const std::function<void()>& ours,
                      const std::function<void()>& anchor) {
  for (int i = 0; i < warmup; ++i) {
    anchor();
    ours();
  }
  Pair pair;
  for (int i = 0; i < rounds; ++i) {
    pair.anchor.push_back(TimeMs(anchor));
    pair.ours.push_back(TimeMs(ours));
  }
  return pair;
}

inline std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// One row of the table that make bench prints (figures with their unit, ratio ours/anchor).
inline void Row(const std::string& what, const std::string& ours, const std::string& anchor,
                double ratio, const std::string& goal) {
  std::printf("BENCH|%s|%s|%s|%.2fx|%s\n", what.c_str(), ours.c_str(), anchor.c_str(), ratio,
              goal.c_str());
  std::fflush(stdout);
}

// A row whose figures could not be had, with the reason where the ratio would stand.
inline void MissingRow(const std::string& what, const std::string& reason,
                       const std::string& goal) {
  std::printf("BENCH|%s|n/a|n/a|%s|%s\n", what.c_str(), reason.c_str(), goal.c_str());
  std::fflush(stdout);
}

// Detail lines for the reader of the log; stderr is kept out of the table.
inline void Detail(const std::string& text) {
  std::printf("  %s\n", text.c_str());
  std::fflush(stdout);
}

inline std::string Summary(const std::vector<double>& samples) {
  return "median " + Format("%.2f", Median(samples)) + " ms, p95 " +
         Format("%.2f", Percentile(samples, 0.95)) + " ms, n=" + std::to_string(samples.size());
}

}  // namespace bench
