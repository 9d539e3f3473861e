/*
 * Builds the simulated content snapshot. Each display and window is owned through a unique_ptr,
 * and a parallel vector of interface pointers is what the accessors hand out after checking that
 * the content is still alive.
 */
#include "sim_content.hpp"

namespace tessorin::capture::sck::sim {

SimWindowObject::SimWindowObject(SimWindow window) : window_(std::move(window)) {
  // Copies the owner app, if any, into an object held inside the window, so owning_application can
  // return a pointer that stays valid.
  if (window_.owner) owner_.emplace(*window_.owner);
}

SimShareableContent::SimShareableContent(SimulatedMac& mac, const std::vector<SimDisplay>& displays,
                                         const std::vector<SimWindow>& windows)
    : SimObject(mac, "shareable content") {
  // The raw pointers stay valid as the vectors grow, because a reallocation moves only the
  // unique_ptrs and not the objects they own.
  for (const SimDisplay& display : displays) {
    display_objects_.push_back(std::make_unique<SimDisplayObject>(display));
    displays_.push_back(display_objects_.back().get());
  }
  for (const SimWindow& window : windows) {
    window_objects_.push_back(std::make_unique<SimWindowObject>(window));
    windows_.push_back(window_objects_.back().get());
  }
}

std::span<const Display* const> SimShareableContent::displays() const {
  check_alive("displays");
  return displays_;
}

std::span<const Window* const> SimShareableContent::windows() const {
  check_alive("windows");
  return windows_;
}

}  // namespace tessorin::capture::sck::sim
