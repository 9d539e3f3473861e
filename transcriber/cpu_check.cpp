// Linked into the transcriber on x86-64 Linux: its ggml CPU code is compiled for a fixed
// instruction set (see CMakeLists.txt), so on a processor without it the program would die of
// an illegal instruction somewhere inside ggml. This check runs first and says what is missing
// instead. It is compiled without any of those instruction sets, and runs before every other
// static initialiser (priority 101), some of which come from code built with them.
#include <cstdio>
#include <cstdlib>

namespace {

struct Feature {
  const char* name;
  bool present;
};

// Must list what CMakeLists.txt turns on for ggml. __builtin_cpu_supports("avx") and the
// like also check that the operating system saves the wider registers.
__attribute__((constructor(101))) void require_cpu_features() {
  __builtin_cpu_init();
  const Feature features[] = {
      {"SSE4.2", __builtin_cpu_supports("sse4.2") != 0}, {"AVX", __builtin_cpu_supports("avx") != 0},
      {"AVX2", __builtin_cpu_supports("avx2") != 0},     {"FMA", __builtin_cpu_supports("fma") != 0},
      {"F16C", __builtin_cpu_supports("f16c") != 0},     {"BMI2", __builtin_cpu_supports("bmi2") != 0},
  };
  bool complete = true;
  for (const Feature& feature : features) complete = complete && feature.present;
  if (complete) return;

  std::fputs("error: this processor lacks", stderr);
  const char* separator = " ";
  for (const Feature& feature : features) {
    if (feature.present) continue;
    std::fprintf(stderr, "%s%s", separator, feature.name);
    separator = ", ";
  }
  std::fputs(
      "; the transcriber is built for x86-64 processors with SSE4.2, AVX, AVX2, FMA, F16C and BMI2 "
      "(x86-64-v3)\n",
      stderr);
  std::_Exit(1);
}

}  // namespace
