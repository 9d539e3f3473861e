#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform_object.hpp"

namespace tessorin::capture::sck {

// A rectangle in points in the global display space (a CGRect).
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The application that owns a window (SCRunningApplication). Borrowed from its window: valid
// while the content that holds the window is held.
class RunningApplication {
 public:
  virtual std::int32_t process_id() const = 0;
  virtual std::string application_name() const = 0;

 protected:
  ~RunningApplication() = default;
};

// A display (SCDisplay). Borrowed from its content.
class Display {
 public:
  virtual std::uint32_t display_id() const = 0;
  virtual Rect frame() const = 0;
  // Size in points, as whole numbers.
  virtual std::int64_t width() const = 0;
  virtual std::int64_t height() const = 0;

 protected:
  ~Display() = default;
};

// A window (SCWindow). Borrowed from its content.
class Window {
 public:
  virtual std::uint32_t window_id() const = 0;
  virtual Rect frame() const = 0;
  // Nothing for a nil title.
  virtual std::optional<std::string> title() const = 0;
  virtual std::int64_t window_layer() const = 0;
  virtual bool is_on_screen() const = 0;
  // Null when the window has no owning application.
  virtual const RunningApplication* owning_application() const = 0;

 protected:
  ~Window() = default;
};

// The displays and windows that can be captured right now (SCShareableContent), in the
// framework's order. Owned by whoever fetched it; read from any one thread at a time. The
// displays and windows live as long as the content.
class ShareableContent : public PlatformObject {
 public:
  virtual std::span<const Display* const> displays() const = 0;
  virtual std::span<const Window* const> windows() const = 0;
};

}  // namespace tessorin::capture::sck
