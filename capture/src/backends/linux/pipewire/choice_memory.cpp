/*
 * Keeps, under one mutex, the portal restore token and stream size last seen for each kind, with
 * any kind but Window using the screen fields; a token is read before a start and replaced after
 * it.
 */
#include "backends/linux/pipewire/choice_memory.hpp"

namespace tessorin::capture::linux_backend::pipewire {

std::optional<std::string> ChoiceMemory::restore_token(PortalKind kind) const {
  MutexLock lock(mutex_);
  return kind == PortalKind::Window ? window_token_ : screen_token_;
}

void ChoiceMemory::after_start(PortalKind kind, std::optional<std::string> token) {
  // An empty token is stored as none, so restore_token never returns an empty string.
  if (token && token->empty()) token.reset();
  MutexLock lock(mutex_);
  (kind == PortalKind::Window ? window_token_ : screen_token_) = std::move(token);
}

void ChoiceMemory::remember_size(PortalKind kind, std::uint32_t width, std::uint32_t height) {
  MutexLock lock(mutex_);
  if (kind == PortalKind::Window) {
    sizes_.window_width = width;
    sizes_.window_height = height;
  } else {
    sizes_.screen_width = width;
    sizes_.screen_height = height;
  }
}

KindSizes ChoiceMemory::sizes() const {
  MutexLock lock(mutex_);
  return sizes_;
}

}  // namespace tessorin::capture::linux_backend::pipewire
