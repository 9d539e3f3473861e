// fit_size for any sizes and limits: even sides of at least 2, never larger than the source or a
// limit of 2 or more, and the aspect ratio kept as closely as even sides allow.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "fuzz_check.hpp"
#include "pixels.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto width = input.ConsumeIntegral<std::uint32_t>();
  const auto height = input.ConsumeIntegral<std::uint32_t>();
  const auto max_width = input.ConsumeIntegral<std::uint32_t>();
  const auto max_height = input.ConsumeIntegral<std::uint32_t>();
  const tessorin::FrameSize fitted = tessorin::fit_size(width, height, max_width, max_height);

  for (const auto& [side, source, limit] :
       {std::tuple{fitted.width, width, max_width}, std::tuple{fitted.height, height, max_height}}) {
    FUZZ_CHECK(side % 2 == 0 && side >= 2);
    FUZZ_CHECK(side <= std::max<std::uint32_t>(source, 2));
    if (limit >= 2) FUZZ_CHECK(side <= limit);
  }
  // Each side is within rounding (2 for even, 1 for the nearest integer) of the exact scaled
  // size, unless the minimum of 2 lifted it.
  const double w = std::max<std::uint32_t>(width, 2);
  const double h = std::max<std::uint32_t>(height, 2);
  const double scale = std::min({1.0, max_width ? max_width / w : 1.0, max_height ? max_height / h : 1.0});
  if (fitted.width > 2) FUZZ_CHECK(std::fabs(fitted.width - w * scale) <= 2.5);
  if (fitted.height > 2) FUZZ_CHECK(std::fabs(fitted.height - h * scale) <= 2.5);
  return 0;
}
