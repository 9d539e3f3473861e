# The architectures of a build on a Mac, decided on every configure (as normal variables, so that
# nothing an earlier configure of the same folder chose lingers in the cache):
# - a test build is the host's architecture alone, since its test programs link GoogleTest, which
#   is built for the host only; `npm install` and then `npm test` configure the same build/;
# - any other build is universal (arm64 and x86_64) unless the configure named its architectures.
# TESSORIN_MACOS_HOST_ARCH is the host's architecture (`uname -m`, so x86_64 under Rosetta); the
# macOS cross-build names it to show this rule on Linux.
if(NOT TESSORIN_MACOS_HOST_ARCH)
  execute_process(COMMAND uname -m OUTPUT_VARIABLE TESSORIN_MACOS_HOST_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(TESSORIN_BUILD_TESTS)
  set(CMAKE_OSX_ARCHITECTURES "${TESSORIN_MACOS_HOST_ARCH}")
elseif(NOT CMAKE_OSX_ARCHITECTURES)
  set(CMAKE_OSX_ARCHITECTURES "arm64;x86_64")
endif()
message(STATUS "macOS architectures: ${CMAKE_OSX_ARCHITECTURES}")
