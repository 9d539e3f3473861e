#include "clock.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tessorin::clock {
namespace {

struct TickCase {
  const char* name;
  std::uint64_t ticks;
  std::uint64_t numer;
  std::uint64_t denom;
  double expected_us;
};

class ClockRule : public ::testing::TestWithParam<TickCase> {};

TEST_P(ClockRule, ConvertsTicksToMicroseconds) {
  const TickCase& c = GetParam();
  EXPECT_DOUBLE_EQ(ticks_to_us(c.ticks, c.numer, c.denom), c.expected_us);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClockRule,
    ::testing::Values(TickCase{"FractionKept", 1500, 1, 1, 1.5},  // the fractional part is kept
                      TickCase{"Zero", 0, 1, 1, 0.0}, TickCase{"BelowOneMicrosecond", 999, 1, 1, 0.999},
                      // Apple silicon's 125/3: 3 ticks are 125 ns; truncation toward zero below that.
                      TickCase{"AppleSiliconTimebase", 3, 125, 3, 0.125},
                      TickCase{"AppleSiliconTruncates", 1, 125, 3, 0.041},
                      // ticks × 125 overflows 64 bits; the 128-bit product does not.
                      TickCase{"ProductBeyond64Bits", 300'000'000'000'000'000, 125, 3, 1.25e16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Clock, ReadingsNeverDecreaseAndCountFromTheTickOrigin) {
  const double first = now_us();
  double previous = first;
  for (int i = 0; i < 10000; ++i) {
    const double reading = now_us();
    ASSERT_GE(reading, previous);
    previous = reading;
  }
  // The monotonic counter started long before this process; a reading is never process-relative.
  EXPECT_GT(first, 1000.0);
}

}  // namespace
}  // namespace tessorin::clock
