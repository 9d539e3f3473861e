/*
 * Checks two ways of turning a host double into a uint32. exact_uint32 accepts only whole numbers
 * from 0 to 2^32 − 1, including -0.0, and gives nullopt for anything else. saturated_uint32
 * truncates toward zero and clamps, so 4294967294.5 gives 4294967294, NaN and denorm_min give 0,
 * and infinity gives 2^32 − 1.
 */
#include "number_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace tessorin {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwo32 = 4294967296.0;

struct NumberCase {
  double number;
  std::optional<std::uint32_t> id;
  // The value expected when the number is used as a size or rate instead of an id.
  std::uint32_t saturated;
};

// What the host would have wrapped (2^32 + 1 → 1, -1 → 2^32 − 1, 1.9 → 1) must not name a
// session, and as a size or rate it saturates.
const NumberCase kCases[] = {
    {0.0, 0u, 0u},
    {-0.0, 0u, 0u},
    {1.0, 1u, 1u},
    {1.9, std::nullopt, 1u},
    {0.5, std::nullopt, 0u},
    {-1.0, std::nullopt, 0u},
    {-0.5, std::nullopt, 0u},
    {4294967295.0, 4294967295u, 4294967295u},
    {4294967294.5, std::nullopt, 4294967294u},
    {kTwo32, std::nullopt, 4294967295u},
    {kTwo32 + 1.0, std::nullopt, 4294967295u},
    {1e300, std::nullopt, 4294967295u},
    {-1e300, std::nullopt, 0u},
    {kInf, std::nullopt, 4294967295u},
    {-kInf, std::nullopt, 0u},
    {kNaN, std::nullopt, 0u},
    {std::numeric_limits<double>::denorm_min(), std::nullopt, 0u},
};

TEST(NumberRules, IdsAreExactIntegersInRangeAndSizesSaturate) {
  for (const NumberCase& c : kCases) {
    EXPECT_EQ(exact_uint32(c.number), c.id) << c.number;
    EXPECT_EQ(saturated_uint32(c.number), c.saturated) << c.number;
  }
}

}  // namespace
}  // namespace tessorin
