#include "shareable_content.hpp"

namespace tessorin::capture::sck::frameworks {
namespace {

Rect rect_of(CGRect frame) { return Rect{frame.origin.x, frame.origin.y, frame.size.width, frame.size.height}; }

}  // namespace

// processID
std::int32_t FrameworkApplication::process_id() const {
  @autoreleasepool {
    return static_cast<std::int32_t>(application_.processID);
  }
}

// applicationName
std::string FrameworkApplication::application_name() const {
  @autoreleasepool {
    return utf8(application_.applicationName);
  }
}

// displayID
std::uint32_t FrameworkDisplay::display_id() const {
  @autoreleasepool {
    return display_.displayID;
  }
}

// frame
Rect FrameworkDisplay::frame() const {
  @autoreleasepool {
    return rect_of(display_.frame);
  }
}

// width
std::int64_t FrameworkDisplay::width() const {
  @autoreleasepool {
    return static_cast<std::int64_t>(display_.width);
  }
}

// height
std::int64_t FrameworkDisplay::height() const {
  @autoreleasepool {
    return static_cast<std::int64_t>(display_.height);
  }
}

// owningApplication, read once: the window keeps its application wrapper.
FrameworkWindow::FrameworkWindow(SCWindow* window) : window_(window) {
  @autoreleasepool {
    SCRunningApplication* owner = window_.owningApplication;
    if (owner != nil) owner_ = std::make_unique<FrameworkApplication>(owner);
  }
}

// windowID
std::uint32_t FrameworkWindow::window_id() const {
  @autoreleasepool {
    return window_.windowID;
  }
}

// frame
Rect FrameworkWindow::frame() const {
  @autoreleasepool {
    return rect_of(window_.frame);
  }
}

// title, which may be nil
std::optional<std::string> FrameworkWindow::title() const {
  @autoreleasepool {
    NSString* title = window_.title;
    if (title == nil) return std::nullopt;
    return utf8(title);
  }
}

// windowLayer
std::int64_t FrameworkWindow::window_layer() const {
  @autoreleasepool {
    return static_cast<std::int64_t>(window_.windowLayer);
  }
}

// isOnScreen
bool FrameworkWindow::is_on_screen() const {
  @autoreleasepool {
    return window_.isOnScreen;
  }
}

const RunningApplication* FrameworkWindow::owning_application() const { return owner_.get(); }

// displays and windows, walked once with fast enumeration.
FrameworkShareableContent::FrameworkShareableContent(SCShareableContent* content) : content_(content) {
  @autoreleasepool {
    for (SCDisplay* display in content_.displays) {
      displays_.push_back(std::make_unique<FrameworkDisplay>(display));
      display_views_.push_back(displays_.back().get());
    }
    for (SCWindow* window in content_.windows) {
      windows_.push_back(std::make_unique<FrameworkWindow>(window));
      window_views_.push_back(windows_.back().get());
    }
  }
}

}  // namespace tessorin::capture::sck::frameworks
