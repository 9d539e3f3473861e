// What the binding layer makes of any JavaScript number: a session id only for an exact integer
// in the id range, a size or rate saturated into it, and the frame and sampling rates the
// normalised options then carry.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "capture_types.hpp"
#include "fuzz_check.hpp"
#include "input_backend.hpp"
#include "number_rules.hpp"
#include "pixels.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Every bit pattern, NaNs, infinities and subnormals included.
  double number;
  const auto bits = input.ConsumeIntegral<std::uint64_t>();
  std::memcpy(&number, &bits, sizeof number);

  const std::optional<std::uint32_t> id = tessorin::exact_uint32(number);
  if (id) FUZZ_CHECK(static_cast<double>(*id) == number);
  const bool integer_in_range = number >= 0 && number <= 4294967295.0 && std::floor(number) == number;
  FUZZ_CHECK(id.has_value() == integer_in_range);

  const std::uint32_t saturated = tessorin::saturated_uint32(number);
  if (std::isnan(number) || number <= 0) {
    FUZZ_CHECK(saturated == 0);
  } else if (number >= 4294967295.0) {
    FUZZ_CHECK(saturated == UINT32_MAX);
  } else {
    FUZZ_CHECK(saturated == static_cast<std::uint32_t>(std::trunc(number)));
  }

  const std::uint32_t fps = tessorin::capture::clamp_frame_rate(saturated);
  FUZZ_CHECK(fps >= 1 && fps <= 120 && (saturated < 1 || saturated > 120 || fps == saturated));
  const std::uint32_t hz = tessorin::input::clamp_rate(saturated);
  FUZZ_CHECK(hz >= 1 && hz <= 240 && (saturated < 1 || saturated > 240 || hz == saturated));

  const std::string text = input.ConsumeRemainingBytesAsString();
  const std::optional<tessorin::PixelFormat> format = tessorin::parse_pixel_format(text);
  FUZZ_CHECK(format.has_value() == (text == "bgra" || text == "nv12"));
  return 0;
}
