#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "backends/linux/pipewire/portal_sources.hpp"
#include "thread_annotations.hpp"

namespace tessorin::capture::linux_backend::pipewire {

// What the process keeps of the user's last choice of each kind: the portal's restore token,
// which lets the next start of that kind skip the dialog, and the size its stream had.
class ChoiceMemory {
 public:
  // The token to pass to SelectSources, if any.
  std::optional<std::string> restore_token(PortalKind kind) const EXCLUDES(mutex_);
  // After a Start the portal answered: its new token replaces the old one, which a portal honours
  // once; no token (a portal that keeps none) forgets the old one.
  void after_start(PortalKind kind, std::optional<std::string> token) EXCLUDES(mutex_);
  void remember_size(PortalKind kind, std::uint32_t width, std::uint32_t height) EXCLUDES(mutex_);
  KindSizes sizes() const EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  std::optional<std::string> screen_token_ GUARDED_BY(mutex_);
  std::optional<std::string> window_token_ GUARDED_BY(mutex_);
  KindSizes sizes_ GUARDED_BY(mutex_);
};

}  // namespace tessorin::capture::linux_backend::pipewire
