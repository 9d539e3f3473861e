// One reading of the shared clock timed alternately with the system call it is built on.
#include <time.h>

#include "bench_registry.hpp"
#include "clock.hpp"

namespace tessorin::bench {
namespace {

constexpr int kCallsPerTiming = 1000;

void now_us_against_clock_gettime(benchmark::State& state) {
  run_paired(
      state, [] { benchmark::DoNotOptimize(clock::now_us()); },
      [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        benchmark::DoNotOptimize(now);
      },
      kCallsPerTiming);
}

const bool registered = [] {
  register_pair("clock/now_us-vs-clock_gettime", now_us_against_clock_gettime)->Unit(benchmark::kNanosecond);
  return true;
}();

}  // namespace
}  // namespace tessorin::bench
