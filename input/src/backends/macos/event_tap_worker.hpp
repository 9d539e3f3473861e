#pragma once

#include <cstdint>
#include <memory>

#include "backends/macos/quartz_port.hpp"
#include "backends/macos/startup_channel.hpp"
#include "input_event_sink.hpp"
#include "session_thread.hpp"

namespace tessorin::input {

// 1/rate seconds as the run loop is given it: whole seconds plus nanoseconds divided by 1e9.
double run_loop_seconds(std::uint32_t rate);

struct EventTapWorkerSettings {
  double run_loop_seconds = 0;  // the sampling period
  bool keys = false;
  // The tap is given up when the system switches it off this often within this many microseconds.
  double switch_off_window_us = 1e6;
};

// The body of a session's worker thread. Installs the tap on this thread's run loop and answers
// `startup` with success or the reason it could not (keys without Input Monitoring access are
// refused before any tap is made); after success, runs the run loop one pass at a time, sampling
// the cursor and flushing a batch to `sink` after each pass, until `stop` is set, the tap's source
// has left the run loop, or the system keeps switching the tap off (each reported once to `sink`
// as SOURCE_LOST); then takes the tap down. A tap the system switches off now and then is
// switched back on.
// Lets go of `sink` before it returns.
void run_event_tap_worker(quartz::QuartzPort& port, const EventTapWorkerSettings& settings, const StopSignal& stop,
                          std::shared_ptr<InputEventSink> sink, StartupChannel& startup);

}  // namespace tessorin::input
