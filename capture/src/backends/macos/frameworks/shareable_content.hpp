// Shared by the Objective-C++ adapter files only.
#pragma once

#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <memory>
#include <vector>

#include "../port/shareable_content.hpp"
#include "framework_objects.hpp"

namespace tessorin::capture::sck::frameworks {

// SCRunningApplication, held by its window.
class FrameworkApplication final : public RunningApplication {
 public:
  explicit FrameworkApplication(SCRunningApplication* application) : application_(application) {}
  std::int32_t process_id() const override;
  std::string application_name() const override;

 private:
  SCRunningApplication* const application_;
};

// SCDisplay, held by its content.
class FrameworkDisplay final : public Display {
 public:
  explicit FrameworkDisplay(SCDisplay* display) : display_(display) {}
  std::uint32_t display_id() const override;
  Rect frame() const override;
  std::int64_t width() const override;
  std::int64_t height() const override;
  SCDisplay* object() const { return display_; }

 private:
  SCDisplay* const display_;
};

// SCWindow, held by its content.
class FrameworkWindow final : public Window {
 public:
  explicit FrameworkWindow(SCWindow* window);
  std::uint32_t window_id() const override;
  Rect frame() const override;
  std::optional<std::string> title() const override;
  std::int64_t window_layer() const override;
  bool is_on_screen() const override;
  const RunningApplication* owning_application() const override;
  SCWindow* object() const { return window_; }

 private:
  SCWindow* const window_;
  std::unique_ptr<FrameworkApplication> owner_;  // null without owning application
};

// SCShareableContent with its displays and windows wrapped once, in the framework's order.
class FrameworkShareableContent final : public Counted<ShareableContent> {
 public:
  explicit FrameworkShareableContent(SCShareableContent* content);
  std::span<const Display* const> displays() const override { return display_views_; }
  std::span<const Window* const> windows() const override { return window_views_; }

 private:
  SCShareableContent* const content_;
  std::vector<std::unique_ptr<FrameworkDisplay>> displays_;
  std::vector<std::unique_ptr<FrameworkWindow>> windows_;
  std::vector<const Display*> display_views_;
  std::vector<const Window*> window_views_;
};

// The framework objects behind displays and windows of a FrameworkShareableContent (the only
// content this adapter hands out, so the backend only ever passes these back).
inline SCDisplay* display_object(const Display& display) {
  return static_cast<const FrameworkDisplay&>(display).object();
}
inline SCWindow* window_object(const Window& window) { return static_cast<const FrameworkWindow&>(window).object(); }

}  // namespace tessorin::capture::sck::frameworks
