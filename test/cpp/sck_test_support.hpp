#pragma once

// What the ScreenCaptureKit backend tests share: sinks that record what they receive, a thread
// starter whose threads the test can join, and a fixture with a simulated Mac and a backend.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backends/macos/screencapturekit_backend.hpp"
#include "backends/macos/simulated/simulated_mac.hpp"

namespace tessorin::capture::sck::sck_test {

using namespace std::chrono_literals;
using sim::SimApp;
using sim::SimDisplay;
using sim::SimulatedMac;
using sim::SimWindow;

struct FrameRecord {
  std::vector<std::uint8_t> bytes;
  double timestamp_us = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t sequence = 0;
  PixelFormat format = PixelFormat::Bgra;
};

// The text form of every error, for comparing errors in one step.
inline std::vector<std::string> texts(const std::vector<CodedError>& errors) {
  std::vector<std::string> out;
  for (const CodedError& error : errors) out.push_back(error.text());
  return out;
}

// Keeps copies of every frame and error of one screen session.
class RecordingScreenSink final : public ScreenEventSink {
 public:
  void deliver(ScreenEvent event) override {
    std::lock_guard lock(mutex_);
    if (Frame* frame = std::get_if<Frame>(&event)) {
      const std::uint8_t* data = frame->pixels.data();
      frames_.push_back({std::vector<std::uint8_t>(data, data + frame->pixels.size()), frame->timestamp_us,
                         frame->width, frame->height, frame->sequence, frame->format});
    } else {
      errors_.push_back(std::get<CodedError>(std::move(event)));
    }
  }
  std::vector<FrameRecord> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::vector<CodedError> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<FrameRecord> frames_;
  std::vector<CodedError> errors_;
};

// Keeps every chunk and error of one audio session.
class RecordingAudioSink final : public AudioEventSink {
 public:
  void deliver(AudioEvent event) override {
    std::lock_guard lock(mutex_);
    if (AudioChunk* chunk = std::get_if<AudioChunk>(&event)) {
      chunks_.push_back(std::move(*chunk));
    } else {
      errors_.push_back(std::get<CodedError>(std::move(event)));
    }
  }
  std::vector<AudioChunk> chunks() const {
    std::lock_guard lock(mutex_);
    return chunks_;
  }
  std::vector<CodedError> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<AudioChunk> chunks_;
  std::vector<CodedError> errors_;
};

// Starts the threads the backend asks for as joinable threads, so that a test can wait for
// them and see their names; or refuses to start them.
class RecordingThreadStarter {
 public:
  DetachedThreadStarter starter() {
    return [state = state_](std::string name, std::function<void()> job) -> Result<Done, std::string> {
      std::lock_guard lock(state->mutex);
      state->names.push_back(name);
      if (state->refuse) return std::string("no more threads");
      state->threads.emplace_back(std::move(job));
      return Done{};
    };
  }
  void refuse(bool refuse) {
    std::lock_guard lock(state_->mutex);
    state_->refuse = refuse;
  }
  void join_all() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(state_->mutex);
      threads.swap(state_->threads);
    }
    for (std::thread& thread : threads) thread.join();
  }
  // Every thread asked for, started or not.
  std::vector<std::string> names() const {
    std::lock_guard lock(state_->mutex);
    return state_->names;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<std::thread> threads;
    bool refuse = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline constexpr std::int32_t kHostProcessId = 4242;
inline constexpr std::chrono::milliseconds kShortLimit = 50ms;

// Display 1: built in, 1440 × 900 points at scale 2, the main display. Display 2: external,
// 1920 × 1080 at scale 1. Windows 10 (801 × 601) and 11 (400 × 300) of other applications.
inline std::vector<SimDisplay> standard_displays() {
  return {
      {1, {0, 0, 1440, 900}, true, DisplayModeWidths{2880, 1440}},
      {2, {1440, 0, 1920, 1080}, false, DisplayModeWidths{1920, 1920}},
  };
}

inline std::vector<SimWindow> standard_windows() {
  return {
      {10, {100, 120, 801, 601}, "Notes", 0, true, false, SimApp{500, "Editor"}},
      {11, {50, 60, 400, 300}, "Inbox", 0, true, false, SimApp{501, "Mail"}},
  };
}

class SckTest : public ::testing::Test {
 protected:
  void SetUp() override { set_standard_scene(); }

  // The standard displays and windows, the host process, full access and content answered.
  void set_standard_scene() {
    mac_->set_screen_capture_access(true, true);
    mac_->answer_content_with(sim::ContentAnswer::Content);
    mac_->set_displays(standard_displays());
    mac_->set_main_display_id(1);
    mac_->set_windows(standard_windows());
    mac_->set_process_id(kHostProcessId);
  }

  // Every reference the backend took is given back, and nothing was misused.
  void TearDown() override {
    backend_.reset();
    threads_.join_all();
    mac_->drain();
    EXPECT_EQ(mac_->violations(), std::vector<std::string>{});
    EXPECT_EQ(mac_->unreleased_objects(), std::vector<std::string>{});
  }

  // The backend, made on first use with these settings (the shipped limits unless a test
  // shortens some before that).
  ScreenCaptureKitBackend& backend() {
    if (!backend_) {
      settings_.start_detached_thread = threads_.starter();
      backend_ = std::make_unique<ScreenCaptureKitBackend>(mac_, settings_);
    }
    return *backend_;
  }

  std::unique_ptr<CaptureSession> start(const std::string& id, ScreenOptions options = {},
                                        std::shared_ptr<ScreenEventSink> sink = nullptr) {
    if (!sink) sink = std::make_shared<RecordingScreenSink>();
    auto started = backend().start_screen(id, options, std::move(sink));
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().text());
    return started.ok() ? std::move(started).value() : nullptr;
  }

  std::vector<std::uint32_t> live_registrations() { return backend().context()->exclusion.live_registration_ids(); }

  std::shared_ptr<SimulatedMac> mac_ = std::make_shared<SimulatedMac>();
  SckSettings settings_;
  RecordingThreadStarter threads_;
  std::unique_ptr<ScreenCaptureKitBackend> backend_;
};

}  // namespace tessorin::capture::sck::sck_test
