/*
 * Counts references with an atomic. A count that goes below one, or is raised again from zero, is
 * reported to the simulated Mac as misuse rather than acted on.
 */
#include "sim_object.hpp"

#include "simulated_mac.hpp"

namespace tessorin::capture::sck::sim {

void SimObjectBase::add_reference() {
  if (references_.fetch_add(1) <= 0) mac_.misuse(what_ + " retained after its last release");
}

void SimObjectBase::drop_reference() {
  const int before = references_.fetch_sub(1);
  if (before <= 0) {
    mac_.misuse(what_ + " released more often than retained");
  } else if (before == 1) {
    dealloc();
  }
}

bool SimObjectBase::check_alive(std::string_view call) const {
  if (alive()) return true;
  mac_.misuse(std::string(call) + " on " + what_ + " after its last release");
  return false;
}

}  // namespace tessorin::capture::sck::sim
