// bgra_to_nv12 on every conversion path this CPU runs, at random sizes and from inputs with
// spare bytes beyond the picture, gives exactly the bytes of the scalar reference; converting
// band by band gives the same frame.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "fuzz_check.hpp"
#include "pixels.hpp"

using tessorin::ConversionPath;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto width = input.ConsumeIntegralInRange<std::uint32_t>(0, 300);
  const auto height = input.ConsumeIntegralInRange<std::uint32_t>(0, 120);
  const auto spare = input.ConsumeIntegralInRange<std::size_t>(0, 64);
  // Band heights are even, from 2 to 32, so every band starts on an even row and no NV12 chroma
  // row, which covers two luma rows, is split between two bands.
  const auto band = input.ConsumeIntegralInRange<std::uint32_t>(1, 16) * 2;
  const bool short_input = input.ConsumeBool();
  const std::size_t picture_bytes = std::size_t{width} * height * 4;
  // One byte short of the picture, or the picture with spare bytes after it.
  const std::size_t bgra_size = short_input && picture_bytes > 0 ? picture_bytes - 1 : picture_bytes + spare;
  std::vector<std::uint8_t> bgra(bgra_size);
  const std::vector<std::uint8_t> bytes = input.ConsumeRemainingBytes<std::uint8_t>();
  // The fuzz bytes repeat cyclically over the buffer; with none left, the buffer stays all zeros.
  for (std::size_t i = 0; i < bgra.size() && !bytes.empty(); ++i) bgra[i] = bytes[i % bytes.size()];

  const std::optional<tessorin::ByteBuffer> reference =
      tessorin::bgra_to_nv12(bgra.data(), bgra.size(), width, height, ConversionPath::Scalar);
  // Conversion must succeed exactly when the input holds the whole picture; spare bytes after it
  // do not matter.
  const bool fits = bgra.size() >= std::size_t{width} * height * 4;
  FUZZ_CHECK(reference.has_value() == fits);
  if (!reference) return 0;
  FUZZ_CHECK(reference->size() == tessorin::frame_byte_size(width, height, tessorin::PixelFormat::Nv12));

  // Fastest is tried alongside each named path; paths this CPU lacks are skipped.
  for (ConversionPath path : {ConversionPath::Fastest, ConversionPath::Sse2, ConversionPath::Avx2,
                              ConversionPath::Avx512Bw, ConversionPath::Neon}) {
    if (!tessorin::conversion_path_available(path)) continue;
    const std::optional<tessorin::ByteBuffer> converted =
        tessorin::bgra_to_nv12(bgra.data(), bgra.size(), width, height, path);
    FUZZ_CHECK(converted && converted->size() == reference->size());
    // A zero width or height leaves nothing to compare or band.
    if (reference->size() == 0) continue;
    FUZZ_CHECK(std::memcmp(converted->data(), reference->data(), reference->size()) == 0);

    std::vector<std::uint8_t> banded(reference->size());
    // Height 5 with band 4 converts rows 0 to 3, then row 4 alone, so odd tails are covered as
    // well.
    for (std::uint32_t row = 0; row < height; row += band) {
      const std::uint32_t rows = std::min(band, height - row);
      // Each call gets only its own rows of input, together with the full frame size, its first
      // row, and the whole output buffer into which it writes its part.
      FUZZ_CHECK(tessorin::bgra_rows_to_nv12(bgra.data() + std::size_t{row} * width * 4, std::size_t{rows} * width * 4,
                                             width, height, row, rows, banded.data(), banded.size(), path));
    }
    FUZZ_CHECK(std::memcmp(banded.data(), reference->data(), reference->size()) == 0);
  }
  return 0;
}
