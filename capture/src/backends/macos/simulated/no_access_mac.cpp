/*
 * Configures a fresh simulated Mac through its setters, then hands it out only as a MacPlatform
 * pointer.
 */
#include "no_access_mac.hpp"

#include "simulated_mac.hpp"

namespace tessorin::capture::sck::sim {

std::shared_ptr<MacPlatform> make_no_access_mac() {
  auto mac = std::make_shared<SimulatedMac>(SimulatedMac::MisuseMode::Abort);
  mac->set_screen_capture_access(false, false);
  mac->answer_content_with(ContentAnswer::Neither);
  return mac;
}

}  // namespace tessorin::capture::sck::sim
