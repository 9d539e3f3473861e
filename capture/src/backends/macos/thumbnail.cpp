/*
 * Takes one picture by starting an ordinary screen stream whose events go into a queue, then
 * waiting for the first event until the picture time limit passes. EventQueueSink joins the
 * stream's delivering thread to the caller waiting on its condition variable. The stream is
 * stopped and destroyed before the first event is examined.
 */
#include "thumbnail.hpp"

#include <chrono>
#include <deque>
#include <optional>

#include "screen_start.hpp"
#include "thread_annotations.hpp"

namespace tessorin::capture::sck {
namespace {

constexpr std::uint32_t kThumbnailFrameRate = 30;

// Keeps every event the stream sends, in order, for the one thread that waits for the first.
class EventQueueSink final : public ScreenEventSink {
 public:
  void deliver(ScreenEvent event) override {
    MutexLock lock(mutex_);
    events_.push_back(std::move(event));
    // Events after the first stay queued and are discarded with the sink.
    arrived_.notify_all();
  }

  std::optional<ScreenEvent> wait_for_first(std::chrono::steady_clock::time_point deadline) {
    MutexLock lock(mutex_);
    // The predicate sees an event that arrived before the wait began. It also ignores spurious
    // wakeups, so the wait returns false only when the deadline passes with the queue still empty.
    if (!arrived_.wait_until(mutex_, deadline, [&]() REQUIRES(mutex_) { return !events_.empty(); })) {
      return std::nullopt;
    }
    ScreenEvent first = std::move(events_.front());
    events_.pop_front();
    return first;
  }

 private:
  Mutex mutex_;
  CondVar arrived_;
  std::deque<ScreenEvent> events_ GUARDED_BY(mutex_);
};

}  // namespace

Result<Frame, CodedError> take_thumbnail(const std::shared_ptr<SckContext>& context, const std::string& source_id,
                                         std::uint32_t max_width, std::uint32_t max_height) {
  auto events = std::make_shared<EventQueueSink>();
  // The final false leaves the cursor out of the picture.
  const ScreenOptions options{max_width, max_height, kThumbnailFrameRate, PixelFormat::Bgra, false};
  TESSORIN_TRY(session, start_screen(context, source_id, options, events));
  std::optional<ScreenEvent> first =
      events->wait_for_first(std::chrono::steady_clock::now() + context->settings.picture_time_limit);
  // Stopping and resetting before checking the result ends the stream whether or not a picture
  // came.
  session->stop();
  session.reset();
  if (!first) return CodedError{ErrorCode::Failed, "No picture arrived."};
  // The first event is either a Frame or a CodedError, and an error reported first becomes the
  // result.
  if (Frame* frame = std::get_if<Frame>(&*first)) return std::move(*frame);
  return std::get<CodedError>(std::move(*first));
}

}  // namespace tessorin::capture::sck
