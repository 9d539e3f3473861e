/*
 * Builds the NOT_AVAILABLE text for a backend that was compiled out, naming the packages to
 * install and asking for a rebuild.
 */
#include "linux/built_without.hpp"

#include <string>

namespace tessorin::linux_runtime {

CodedError built_without(std::string_view what, std::string_view packages) {
  // Any space means a list, so the text says "Install them"; a single package reads "Install it".
  const bool several = packages.find(' ') != std::string_view::npos;
  std::string message = "This build has no " + std::string(what) + ": it was built without " + std::string(packages) +
                        ". Install " + (several ? "them" : "it") + " with `sudo apt-get install " +
                        std::string(packages) + "`, then run `npm rebuild`.";
  return {ErrorCode::NotAvailable, std::move(message)};
}

}  // namespace tessorin::linux_runtime
