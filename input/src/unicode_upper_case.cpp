#include "unicode_upper_case.hpp"

#include <algorithm>

#include "unicode_upper_case_table.hpp"

namespace tessorin::input {

using unicode_tables::kUpperCaseExpansionCount;
using unicode_tables::kUpperCaseExpansions;
using unicode_tables::kUpperCaseRunCount;
using unicode_tables::kUpperCaseRuns;
using unicode_tables::UpperCaseExpansion;
using unicode_tables::UpperCaseRun;

std::u32string upper_case(char32_t code_point) {
  const UpperCaseExpansion* expansions_end = kUpperCaseExpansions + kUpperCaseExpansionCount;
  const UpperCaseExpansion* expansion =
      std::lower_bound(kUpperCaseExpansions, expansions_end, code_point,
                       [](const UpperCaseExpansion& entry, char32_t wanted) { return entry.from < wanted; });
  if (expansion != expansions_end && expansion->from == code_point) {
    std::u32string expanded;
    for (char32_t part : expansion->to) {
      if (part != 0) expanded += part;
    }
    return expanded;
  }

  // The last run that starts at or before the code point is the only one that can hold it.
  const UpperCaseRun* runs_end = kUpperCaseRuns + kUpperCaseRunCount;
  const UpperCaseRun* after =
      std::upper_bound(kUpperCaseRuns, runs_end, code_point,
                       [](char32_t wanted, const UpperCaseRun& run) { return wanted < run.first; });
  if (after != kUpperCaseRuns) {
    const UpperCaseRun& run = *(after - 1);
    if (code_point <= run.last && (code_point - run.first) % run.stride == 0) {
      return std::u32string(1, static_cast<char32_t>(static_cast<std::int64_t>(code_point) + run.delta));
    }
  }
  return std::u32string(1, code_point);
}

}  // namespace tessorin::input
