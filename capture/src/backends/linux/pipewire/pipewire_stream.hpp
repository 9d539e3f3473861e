#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "backends/linux/pipewire/delivery_gate.hpp"
#include "backends/linux/pipewire/wakeup.hpp"
#include "capture_types.hpp"
#include "errors.hpp"
#include "result.hpp"

namespace tessorin::capture::linux_backend::pipewire {

// What the stream tells the session's thread, which decides what it means.
struct StreamNews {
  bool has_format = false;  // a format was agreed with the producer at least once
  std::uint32_t width = 0;  // the agreed picture size
  std::uint32_t height = 0;
  bool paused_after_streaming = false;  // frames stopped coming: a renegotiation, or the end
  double paused_since_us = 0;
  std::optional<std::string> gone;  // PipeWire failed or went away: why
};

// A video stream from a PipeWire node, received on a thread of PipeWire's own (pw_thread_loop)
// over a connection the portal handed out. Each buffer is read straight from the mapped memory
// into a frame (paced, fit and converted as the options say) and given back at once; frames go
// through the gate. Whatever the session's thread must act on is put in news() and announced
// through `wakeup`.
class PipeWireStream {
 public:
  // Takes `fd`; `width` × `height` is the portal's idea of the size (0 when it gave none).
  static Result<std::unique_ptr<PipeWireStream>, CodedError> open(int fd, std::uint32_t node, std::uint32_t width,
                                                                  std::uint32_t height, const ScreenOptions& options,
                                                                  std::shared_ptr<DeliveryGate> gate,
                                                                  std::shared_ptr<const Wakeup> wakeup);
  // Stops PipeWire's thread and releases the stream, the connection and the context.
  ~PipeWireStream();
  PipeWireStream(const PipeWireStream&) = delete;
  PipeWireStream& operator=(const PipeWireStream&) = delete;

  StreamNews news() const;

  class Impl;

 private:
  explicit PipeWireStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessorin::capture::linux_backend::pipewire
