#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace tessorin::bench {

// Rows of the bench compare one piece of ours with a baseline. On a shared machine absolute
// times drift from one moment to the next, so each benchmark times the two alternately, iteration
// by iteration (in alternating order), and reports the median of the per-iteration ratios beside
// the median time of each. `calls` repeats each body that often per timing, for bodies too short
// to time one by one.
template <typename Ours, typename Baseline>
void run_paired(benchmark::State& state, Ours ours, Baseline baseline, int calls = 1) {
  using Clock = std::chrono::steady_clock;
  auto time = [calls](auto& body) {
    const Clock::time_point begin = Clock::now();
    for (int i = 0; i < calls; ++i) body();
    return std::chrono::duration<double, std::nano>(Clock::now() - begin).count() / calls;
  };
  std::vector<double> ours_ns;
  std::vector<double> baseline_ns;
  std::vector<double> ratios;
  bool ours_first = true;
  for (auto _ : state) {
    double mine = 0;
    double theirs = 0;
    if (ours_first) {
      mine = time(ours);
      theirs = time(baseline);
    } else {
      theirs = time(baseline);
      mine = time(ours);
    }
    ours_first = !ours_first;
    state.SetIterationTime(mine * calls * 1e-9);
    ours_ns.push_back(mine);
    baseline_ns.push_back(theirs);
    ratios.push_back(mine / theirs);
  }
  auto median = [](std::vector<double>& values) {
    if (values.empty()) return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  };
  state.counters["ours_ns"] = median(ours_ns);
  state.counters["baseline_ns"] = median(baseline_ns);
  state.counters["ratio"] = median(ratios);
}

template <typename Body>
benchmark::internal::Benchmark* register_pair(const std::string& name, Body body) {
  return benchmark::RegisterBenchmark(name.c_str(), body)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace tessorin::bench
