// The backend as shipped where ScreenCaptureKit does not exist: a Mac without screen-recording access.

#include <gtest/gtest.h>

#include "backends/macos/no_access_mac.hpp"
#include "backends/macos/screencapturekit_backend.hpp"

namespace tessorin::capture {
namespace {

// The exact error text each refused capture call must return, the same one a denied permission
// produces.
constexpr const char* kNotAllowed = "[PERMISSION_DENIED] Screen recording isn't allowed for Tessorin.";

class NullScreenSink final : public ScreenEventSink {
 public:
  void deliver(ScreenEvent) override {}
};
class NullAudioSink final : public AudioEventSink {
 public:
  void deliver(AudioEvent) override {}
};

// The backend runs on a simulated Mac with no ScreenCaptureKit: permission reads NotDetermined
// until asked, a request answers Denied, and each capture call below fails with kNotAllowed.
TEST(SckNoAccessTest, EveryCaptureFailsAsWithoutPermission) {
  const std::unique_ptr<CaptureBackend> backend =
      std::make_unique<sck::ScreenCaptureKitBackend>(std::make_shared<sck::NoAccessMac>(), sck::SckSettings{});
  EXPECT_EQ(backend->name(), "screencapturekit");
  EXPECT_EQ(backend->permission_status(), PermissionStatus::NotDetermined);
  EXPECT_EQ(backend->request_permission(), PermissionStatus::Denied);

  auto listed = backend->list_sources();
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().text(), kNotAllowed);
  auto picture = backend->thumbnail("sck-display-1", 0, 0);
  ASSERT_FALSE(picture.ok());
  EXPECT_EQ(picture.error().text(), kNotAllowed);
  auto sink = std::make_shared<NullScreenSink>();
  // The weak pointer shows whether the backend still holds the sink after a refused start; once
  // the local has been moved away, it expires only if the backend dropped it.
  std::weak_ptr<NullScreenSink> watched = sink;
  auto screen = backend->start_screen("sck-display-1", {}, std::move(sink));
  ASSERT_FALSE(screen.ok());
  EXPECT_EQ(screen.error().text(), kNotAllowed);
  EXPECT_TRUE(watched.expired());
  auto audio = backend->start_system_audio(std::make_shared<NullAudioSink>());
  ASSERT_FALSE(audio.ok());
  EXPECT_EQ(audio.error().text(), kNotAllowed);

  // Window exclusion is a list the backend keeps without access: excluding 77 lists it, and
  // including it again leaves the list empty.
  backend->exclude_window(77);
  EXPECT_EQ(backend->excluded_windows(), std::vector<std::uint64_t>{77});
  backend->include_window(77);
  EXPECT_EQ(backend->excluded_windows(), std::vector<std::uint64_t>{});
}

}  // namespace
}  // namespace tessorin::capture
