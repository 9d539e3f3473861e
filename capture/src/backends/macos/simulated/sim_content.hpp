/*
 * Declares simulated versions of the framework's content types, each a read-only wrapper around a
 * scene description copied in at construction. Displays, windows and apps here are plain interface
 * objects without reference counts. Only the content snapshot is a SimObject, and it owns the
 * rest, so every pointer it hands out lives exactly as long as the snapshot does.
 */
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "../port/shareable_content.hpp"
#include "sim_object.hpp"
#include "sim_scene.hpp"

namespace tessorin::capture::sck::sim {

class SimRunningApplication final : public RunningApplication {
 public:
  explicit SimRunningApplication(SimApp app) : app_(std::move(app)) {}
  std::int32_t process_id() const override { return app_.process_id; }
  std::string application_name() const override { return app_.name; }

 private:
  const SimApp app_;
};

class SimDisplayObject final : public Display {
 public:
  explicit SimDisplayObject(SimDisplay display) : display_(std::move(display)) {}
  std::uint32_t display_id() const override { return display_.id; }
  Rect frame() const override { return display_.frame; }
  // Width and height are the frame's size truncated toward zero, with no scale applied: a frame
  // 1440.7 wide reports 1440.
  std::int64_t width() const override { return static_cast<std::int64_t>(display_.frame.width); }
  std::int64_t height() const override { return static_cast<std::int64_t>(display_.frame.height); }

 private:
  const SimDisplay display_;
};

class SimWindowObject final : public Window {
 public:
  explicit SimWindowObject(SimWindow window);
  std::uint32_t window_id() const override { return window_.id; }
  Rect frame() const override { return window_.frame; }
  std::optional<std::string> title() const override { return window_.title; }
  std::int64_t window_layer() const override { return window_.layer; }
  bool is_on_screen() const override { return window_.on_screen; }
  // Null when the window has no owner; otherwise it points into this object and is valid for as
  // long as the window lives.
  const RunningApplication* owning_application() const override { return owner_ ? &*owner_ : nullptr; }
  // Not part of the Window interface, so it is reachable only through the concrete type.
  double shadow() const { return window_.shadow; }

 private:
  const SimWindow window_;
  std::optional<SimRunningApplication> owner_;
};

// A snapshot of the scene as the framework answers it. Its displays and windows live as long as
// the object (which the simulated Mac keeps to its end).
class SimShareableContent final : public SimObject<ShareableContent> {
 public:
  SimShareableContent(SimulatedMac& mac, const std::vector<SimDisplay>& displays,
                      const std::vector<SimWindow>& windows);
  std::span<const Display* const> displays() const override;
  std::span<const Window* const> windows() const override;

 private:
  // These vectors own the objects. The two below repeat the same pointers as interface types,
  // because the span accessors need contiguous arrays of const Display* and const Window*.
  std::vector<std::unique_ptr<SimDisplayObject>> display_objects_;
  std::vector<std::unique_ptr<SimWindowObject>> window_objects_;
  std::vector<const Display*> displays_;
  std::vector<const Window*> windows_;
};

}  // namespace tessorin::capture::sck::sim
