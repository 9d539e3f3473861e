// A small X client for the tests: one top-level window painted in four solid quadrants of known
// colours, driven line by line from stdin. Each command is answered with "ok" once the server has
// carried it out, so a test knows when the screen shows the change.
//
//   paint_window TITLE X Y WIDTH HEIGHT TOP_LEFT TOP_RIGHT BOTTOM_LEFT BOTTOM_RIGHT  (colours RRGGBB)
//   prints "window <XID>" once the window is mapped and painted, then reads:
//     fill C1 C2 C3 C4   paint the quadrants anew
//     checker C1 C2      paint a one-pixel checkerboard of two colours instead
//     cursor             show a known cursor over the window: 16 × 16, opaque green in the 3 × 3
//                        block at 4..6 each way, hotspot (5, 5) in its middle
//     move X Y           ask the window manager to move the window
//     raise              put it on top
//     iconify            ask the window manager to minimize it
//     animate HZ         repaint the whole window HZ times a second in changing colours (0 stops)
//     resizes N          resize the window N times, a millisecond apart, between two sizes
//     grab SECONDS       hold the server grabbed for that long (other clients wait)
//     text PROP TYPE HEX set the 8-bit property PROP of type TYPE to the bytes HEX ("-": delete it)
//     quit               destroy the window and exit (also on end of input)
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

xcb_connection_t* c;
xcb_screen_t* screen;
xcb_window_t window;
xcb_gcontext_t gc;
std::uint32_t width, height;
std::uint32_t colours[4];
int animate_hz = 0;

xcb_atom_t atom(const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return value;
}

// A round trip: everything sent before has been carried out.
void round_trip() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// One-pixel checkerboard of two colours instead of the quadrants, when set.
bool checker = false;
std::uint32_t checker_colours[2];

void paint_checker() {
  const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &checker_colours[0]);
  xcb_poly_fill_rectangle(c, window, gc, 1, &all);
  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &checker_colours[1]);
  std::vector<xcb_point_t> points;
  for (std::uint32_t y = 0; y < height; y++) {
    points.clear();
    for (std::uint32_t x = y % 2; x < width; x += 2) {
      points.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
    }
    xcb_poly_point(c, XCB_COORD_MODE_ORIGIN, window, gc, static_cast<std::uint32_t>(points.size()), points.data());
  }
  round_trip();
}

void paint() {
  if (checker) {
    paint_checker();
    return;
  }
  const std::uint32_t half_w = width / 2, half_h = height / 2;
  const xcb_rectangle_t quadrants[4] = {
      {0, 0, static_cast<std::uint16_t>(half_w), static_cast<std::uint16_t>(half_h)},
      {static_cast<std::int16_t>(half_w), 0, static_cast<std::uint16_t>(width - half_w),
       static_cast<std::uint16_t>(half_h)},
      {0, static_cast<std::int16_t>(half_h), static_cast<std::uint16_t>(half_w),
       static_cast<std::uint16_t>(height - half_h)},
      {static_cast<std::int16_t>(half_w), static_cast<std::int16_t>(half_h), static_cast<std::uint16_t>(width - half_w),
       static_cast<std::uint16_t>(height - half_h)},
  };
  for (int i = 0; i < 4; i++) {
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colours[i]);
    xcb_poly_fill_rectangle(c, window, gc, 1, &quadrants[i]);
  }
  round_trip();
}

void handle_events(bool* mapped, bool* exposed) {
  while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
    switch (event->response_type & 0x7f) {
      case XCB_EXPOSE:
        if (exposed) *exposed = true;
        paint();
        break;
      case XCB_MAP_NOTIFY:
        if (mapped) *mapped = true;
        break;
      case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        width = configure->width;
        height = configure->height;
        break;
      }
    }
    std::free(event);
  }
}

void set_text(const char* property, const char* type, const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(property), atom(type), 8,
                      static_cast<std::uint32_t>(text.size()), text.data());
}

bool run_command(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "fill") {
    for (std::uint32_t& colour : colours) in >> std::hex >> colour;
    checker = false;
    paint();
  } else if (command == "cursor") {
    // Depth-1 pixmaps: the shape (mask) and its colour choice (source), both the 3 × 3 block.
    const xcb_pixmap_t source = xcb_generate_id(c), mask = xcb_generate_id(c);
    xcb_create_pixmap(c, 1, source, window, 16, 16);
    xcb_create_pixmap(c, 1, mask, window, 16, 16);
    const xcb_gcontext_t bits = xcb_generate_id(c);
    std::uint32_t zero = 0, one = 1;
    xcb_create_gc(c, bits, source, XCB_GC_FOREGROUND, &zero);
    const xcb_rectangle_t all{0, 0, 16, 16}, dot{4, 4, 3, 3};
    for (const xcb_pixmap_t pixmap : {source, mask}) {
      xcb_change_gc(c, bits, XCB_GC_FOREGROUND, &zero);
      xcb_poly_fill_rectangle(c, pixmap, bits, 1, &all);
      xcb_change_gc(c, bits, XCB_GC_FOREGROUND, &one);
      xcb_poly_fill_rectangle(c, pixmap, bits, 1, &dot);
    }
    const xcb_cursor_t cursor = xcb_generate_id(c);
    xcb_create_cursor(c, cursor, source, mask, 0, 0xffff, 0, 0, 0, 0, 5, 5);
    xcb_change_window_attributes(c, window, XCB_CW_CURSOR, &cursor);
    xcb_free_gc(c, bits);
    xcb_free_pixmap(c, source);
    xcb_free_pixmap(c, mask);
  } else if (command == "checker") {
    in >> std::hex >> checker_colours[0] >> checker_colours[1];
    checker = true;
    paint();
  } else if (command == "move") {
    std::int32_t x, y;
    in >> x >> y;
    const std::uint32_t values[2] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  } else if (command == "raise") {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  } else if (command == "iconify") {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_CHANGE_STATE");
    message.data.data32[0] = 3;  // IconicState
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  } else if (command == "animate") {
    in >> animate_hz;
  } else if (command == "resizes") {
    int count = 0;
    in >> count;
    const std::uint32_t base_w = width, base_h = height;
    for (int i = 0; i < count; i++) {
      const std::uint32_t size[2] = {base_w + (i % 2 == 0 ? 37u : 0u), base_h + (i % 2 == 0 ? 23u : 0u)};
      xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
      xcb_flush(c);
      usleep(1000);
      handle_events(nullptr, nullptr);
    }
  } else if (command == "grab") {
    int seconds = 0;
    in >> seconds;
    xcb_grab_server(c);
    round_trip();
    std::printf("grabbed\n");
    std::fflush(stdout);
    sleep(static_cast<unsigned>(seconds));
    xcb_ungrab_server(c);
  } else if (command == "text") {
    std::string property, type, hex;
    in >> property >> type >> hex;
    if (hex == "-") {
      xcb_delete_property(c, window, atom(property.c_str()));
    } else {
      std::string bytes;
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      set_text(property.c_str(), type.c_str(), bytes);
    }
  } else if (command == "quit") {
    return false;
  }
  round_trip();
  // The window manager acts on requests in its own time; give it a round trip of its own too.
  usleep(50000);
  handle_events(nullptr, nullptr);
  std::printf("ok %s\n", command.c_str());
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fprintf(stderr, "usage: %s TITLE X Y WIDTH HEIGHT TL TR BL BR\n", argv[0]);
    return 2;
  }
  c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "cannot connect to the X server\n");
    return 1;
  }
  screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const std::string title = argv[1];
  const auto x = static_cast<std::int16_t>(std::atoi(argv[2]));
  const auto y = static_cast<std::int16_t>(std::atoi(argv[3]));
  width = static_cast<std::uint32_t>(std::atoi(argv[4]));
  height = static_cast<std::uint32_t>(std::atoi(argv[5]));
  for (int i = 0; i < 4; i++) colours[i] = static_cast<std::uint32_t>(std::strtoul(argv[6 + i], nullptr, 16));

  window = xcb_generate_id(c);
  const std::uint32_t values[2] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, x, y, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  set_text("WM_NAME", "STRING", title);
  set_text("_NET_WM_NAME", "UTF8_STRING", title);
  set_text("WM_CLASS", "STRING", std::string("paint_window") + '\0' + "TessorinPaint" + '\0');
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  // WM_NORMAL_HINTS with the user-given position and size, which window managers keep.
  std::uint32_t hints[18] = {};
  hints[0] = 1 | 2;  // USPosition | USSize
  hints[1] = static_cast<std::uint32_t>(x);
  hints[2] = static_cast<std::uint32_t>(y);
  hints[3] = width;
  hints[4] = height;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                      hints);
  xcb_map_window(c, window);
  gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, nullptr);
  xcb_flush(c);

  bool mapped = false, exposed = false;
  while (!(mapped && exposed)) {
    xcb_generic_event_t* event = xcb_wait_for_event(c);
    if (event == nullptr) return 1;
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAP_NOTIFY) mapped = true;
    if (type == XCB_EXPOSE) exposed = true;
    std::free(event);
  }
  paint();
  usleep(50000);
  handle_events(nullptr, nullptr);
  std::printf("window %u\n", window);
  std::fflush(stdout);

  std::string pending;
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    const int timeout_ms = animate_hz > 0 ? std::max(1, 1000 / animate_hz) : -1;
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0) break;
    if (ready == 0) {
      // Every quadrant a new colour, so the whole window changes each time.
      for (std::uint32_t& colour : colours) colour = (colour + 0x010203) & 0xffffff;
      paint();
      continue;
    }
    if (fds[1].revents) handle_events(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    if (fds[0].revents) {
      char buffer[512];
      const ssize_t got = read(0, buffer, sizeof buffer);
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      std::size_t end;
      bool go_on = true;
      while (go_on && (end = pending.find('\n')) != std::string::npos) {
        go_on = run_command(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
      if (!go_on) break;
    }
  }
  xcb_destroy_window(c, window);
  round_trip();
  xcb_disconnect(c);
  return 0;
}
