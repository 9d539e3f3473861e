// Sends left clicks through XTest, one every interval, and prints the monotonic clock (µs, the
// addons' clock on Linux) just before each press leaves, one line per click:
//
//   tessorin_xtest_clicker <clicks> <interval-ms>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

double monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <clicks> <interval-ms>\n", argv[0]);
    return 2;
  }
  const int clicks = std::atoi(argv[1]);
  const int interval_ms = std::atoi(argv[2]);
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  for (int i = 0; i < clicks; ++i) {
    const double sent = monotonic_us();
    xcb_test_fake_input(connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(connection);
    std::printf("%.3f\n", sent);
    xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(connection);
    usleep(static_cast<useconds_t>(interval_ms) * 1000);
  }
  // A round trip, so every request has reached the server before we leave.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
  std::fflush(stdout);
  return 0;
}
