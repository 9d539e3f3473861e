/*
 * Creates and tears down the shared-memory segments the X server writes grabbed pixels into, and
 * reads screen rectangles into them. create() tries a memfd handed over the connection when the
 * server's MIT-SHM is 1.2 or newer, and falls back to System V memory otherwise; each attach is
 * confirmed with a checked round trip before the segment is returned. The mapping lives in a
 * SegmentMemory held by shared_ptr, so frames holding it keep the bytes mapped after ~ShmSegment()
 * detaches the segment. picture() layers a shared pixmap and Render picture over the memory, and
 * grab_into() fills it with a single GetImage.
 */
#include "shm_segment.hpp"

#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

namespace tessorin::capture::linux_backend::x11 {
namespace {

CodedError no_shared_memory() {
  return CodedError{ErrorCode::NotAvailable,
                    "The X server can't share memory with Tessorin (MIT-SHM), so the screen can't be read. Capture "
                    "needs a local X server that shares this machine's memory."};
}

}  // namespace

Result<std::unique_ptr<ShmSegment>, CodedError> ShmSegment::create(const XcbConnection& x, std::size_t bytes) {
  const X11Api& api = x11();
  if (!x.has_extension(api.xcb_shm_id)) return no_shared_memory();
  // A failed version query is treated the same as a missing extension.
  auto version = x.reply<xcb_shm_query_version_reply_t>(api.xcb_shm_query_version(x.get()));
  if (!version) return no_shared_memory();
  std::unique_ptr<ShmSegment> segment(new ShmSegment(x));
  // A memfd first (MIT-SHM 1.2): no System V limits and nothing left behind if we crash.
  if (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2)) {
    const int fd = memfd_create("tessorin-x11-grab", MFD_CLOEXEC);
    // The memfd starts empty; ftruncate gives it the `bytes` that both sides will map.
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
      void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (mapped != MAP_FAILED) {
        // Unmapped again should the attach fail.
        std::shared_ptr<SegmentMemory> memory(new SegmentMemory(static_cast<std::uint8_t*>(mapped), bytes, false));
        // If the attach below fails, this id is abandoned and System V generates a new one.
        segment->id_ = api.xcb_generate_id(x.get());
        // XCB sends the descriptor and closes it.
        if (x.check(api.xcb_shm_attach_fd_checked(x.get(), segment->id_, fd, 0))) {
          segment->memory_ = std::move(memory);
          segment->passed_as_fd_ = true;
          return segment;
        }
      } else {
        close(fd);
      }
    } else if (fd >= 0) {
      close(fd);
    }
  }
  // System V: the id is marked for removal once attached, so it goes when both sides detach.
  const int shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shmid < 0) return no_shared_memory();
  void* address = shmat(shmid, nullptr, 0);
  // shmat signals failure with (void*)-1, not null; the id is removed so the failed segment
  // doesn't linger.
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(shmid, IPC_RMID, nullptr);
    return no_shared_memory();
  }
  // Owns the shmat mapping from here on, so an early return below detaches it with shmdt.
  std::shared_ptr<SegmentMemory> memory(new SegmentMemory(static_cast<std::uint8_t*>(address), bytes, true));
  segment->id_ = api.xcb_generate_id(x.get());
  const bool attached =
      x.check(api.xcb_shm_attach_checked(x.get(), segment->id_, static_cast<std::uint32_t>(shmid), 0));
  // Runs whether or not the attach worked: after a failure the segment disappears at this
  // process's shmdt, and after success once the server detaches too.
  shmctl(shmid, IPC_RMID, nullptr);
  // memory_ is still null, so ~ShmSegment() skips the detach of an id the server never accepted.
  if (!attached) return no_shared_memory();
  segment->memory_ = std::move(memory);
  return segment;
}

xcb_render_picture_t ShmSegment::picture(std::uint32_t width, std::uint32_t height, xcb_render_pictformat_t format) {
  // The cached picture is reused only when width and height match; otherwise the old pixmap and
  // picture are freed and rebuilt.
  if (picture_ != 0 && picture_width_ == width && picture_height_ == height) return picture_;
  free_picture();
  const auto& render = linux_runtime::xcb_render_api();
  // Pixel counts are computed in size_t so width × height × 4 can't overflow; the 0xffff limits
  // match the 16-bit size fields of the request. Example: 1920 × 1080 needs 8,294,400 bytes.
  if (picture_refused_ || !render || std::size_t{width} * height * 4 > size() || width > 0xffff || height > 0xffff) {
    return 0;
  }
  const X11Api& api = x11();
  pixmap_ = api.xcb_generate_id(x_.get());
  if (!x_.check(api.xcb_shm_create_pixmap_checked(x_.get(), pixmap_, x_.root(), static_cast<std::uint16_t>(width),
                                                  static_cast<std::uint16_t>(height), 32, id_, 0))) {
    // Servers without shared pixmaps say so once per segment.
    pixmap_ = 0;
    picture_refused_ = true;
    return 0;
  }
  picture_ = api.xcb_generate_id(x_.get());
  render.value().xcb_render_create_picture(x_.get(), picture_, pixmap_, format, 0, nullptr);
  picture_width_ = width;
  picture_height_ = height;
  return picture_;
}

void ShmSegment::free_picture() {
  // picture_ is nonzero only after the Render API was present, so value() is called only when it
  // exists.
  if (picture_ != 0) linux_runtime::xcb_render_api().value().xcb_render_free_picture(x_.get(), picture_);
  if (pixmap_ != 0) x11().xcb_free_pixmap(x_.get(), pixmap_);
  picture_ = 0;
  pixmap_ = 0;
}

ShmSegment::~ShmSegment() {
  // A segment whose create() failed never had memory_ set and was never attached, so it has
  // nothing to detach.
  if (memory_ == nullptr) return;
  free_picture();
  x11().xcb_shm_detach(x_.get(), id_);
  // Flushed so the detach reaches the server now, even if no later request goes out.
  x11().xcb_flush(x_.get());
}

SegmentMemory::~SegmentMemory() {
  if (system_v_)
    shmdt(data_);
  else
    munmap(data_, size_);
}

bool grab_into(const XcbConnection& x, ShmSegment& segment, xcb_drawable_t drawable, std::int32_t left,
               std::int32_t top, std::uint32_t width, std::uint32_t height) {
  // The same size and 16-bit bounds as picture(), so the server never writes past the mapping.
  if (std::size_t{width} * height * 4 > segment.size() || width > 0xffff || height > 0xffff) return false;
  const X11Api& api = x11();
  // ~0u requests every plane, in Z-pixmap layout at offset 0 of the segment. The reply is waited
  // for, so a true result means the server has finished writing.
  auto reply = x.reply<xcb_shm_get_image_reply_t>(
      api.xcb_shm_get_image(x.get(), drawable, static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                            static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u,
                            XCB_IMAGE_FORMAT_Z_PIXMAP, segment.id(), 0));
  return reply != nullptr;
}

}  // namespace tessorin::capture::linux_backend::x11
