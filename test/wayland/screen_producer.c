// The compositor's half of a screen cast, for the Wayland tests: a PipeWire Video/Source node that
// drives itself at a fixed rate and sends a known picture in MemFd buffers, each with an
// SPA_META_Header carrying the frame's sequence number, as a compositor's shared-memory path does.
//
//   screen_producer [--name NAME] [--size WxH] [--fps N] [--format BGRx|BGRA|RGBx|RGBA] [--dmabuf-only]
//
// Defaults: 1920x1080, 60 fps, BGRx. Prints "node ID" once its node exists and "format WxH" each
// time a format is agreed with a consumer. Reads commands on stdin:
//   resize W H   offer only W x H from now on (the consumer renegotiates, as on a window resize)
// SIGTERM, SIGINT or the end of stdin ends it.
//
// --dmabuf-only plays a compositor that offers DMA-BUF alone: its format carries a mandatory
// modifier, which a consumer reading shared memory cannot accept, so no format is ever agreed.
//
// The picture (producerPixel in test/js/wayland-servers.js says the same in JavaScript), for a
// W x H frame with integer division throughout:
//   rows y < H * 7 / 8: eight vertical bars, bar x * 8 / W, left to right white, yellow, cyan,
//     green, magenta, red, blue, black;
//   rows y >= H * 7 / 8: sixteen cells, cell x * 16 / W, spelling the low 16 bits of the frame's
//     sequence number, most significant bit first: white for 1, black for 0.
// Every pixel is opaque (alpha or padding byte 255).
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pipewire/pipewire.h>
#include <signal.h>
#include <spa/param/video/format-utils.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

static const uint32_t kBarColours[8] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00, 0xff00ff, 0xff0000, 0x0000ff, 0x000000};

struct producer {
  struct pw_main_loop* loop;
  struct pw_stream* stream;
  struct spa_hook stream_listener;
  struct spa_source* timer;
  uint32_t width, height, fps;  // what is offered
  uint32_t format;              // SPA_VIDEO_FORMAT_*
  int dmabuf_only;
  struct spa_video_info_raw agreed;
  uint64_t sequence;
  int announced;
  char input[256];
  size_t input_used;
};

// What a buffer holds already: the bars are drawn once per size, only the counter changes.
struct painted {
  uint32_t width, height;
};

static int red_first(uint32_t format) { return format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA; }

static void put(uint8_t* p, uint32_t rgb, int rgb_order) {
  const uint8_t r = rgb >> 16, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  p[0] = rgb_order ? r : b;
  p[1] = g;
  p[2] = rgb_order ? b : r;
  p[3] = 255;
}

static void fill_row(uint8_t* row, uint32_t width, uint32_t (*colour_at)(uint32_t x, uint32_t width, uint64_t seq),
                     uint64_t seq, int rgb_order) {
  for (uint32_t x = 0; x < width; x++) put(row + (size_t)x * 4, colour_at(x, width, seq), rgb_order);
}

static uint32_t bar_colour(uint32_t x, uint32_t width, uint64_t seq) {
  (void)seq;
  return kBarColours[(uint64_t)x * 8 / width];
}

static uint32_t counter_colour(uint32_t x, uint32_t width, uint64_t seq) {
  const uint32_t cell = (uint64_t)x * 16 / width;
  return (seq >> (15 - cell)) & 1 ? 0xffffff : 0x000000;
}

static void paint(struct producer* p, struct painted* done, uint8_t* pixels, uint32_t stride) {
  const uint32_t w = p->agreed.size.width, h = p->agreed.size.height, band = h * 7 / 8;
  const int rgb_order = red_first(p->agreed.format);
  if (done->width != w || done->height != h) {
    fill_row(pixels, w, bar_colour, 0, rgb_order);
    for (uint32_t y = 1; y < band; y++) memcpy(pixels + (size_t)y * stride, pixels, (size_t)w * 4);
    done->width = w;
    done->height = h;
  }
  if (band == h) return;
  uint8_t* first = pixels + (size_t)band * stride;
  fill_row(first, w, counter_colour, p->sequence, rgb_order);
  for (uint32_t y = band + 1; y < h; y++) memcpy(pixels + (size_t)y * stride, first, (size_t)w * 4);
}

static const struct spa_pod* format_param(struct spa_pod_builder* b, const struct producer* p) {
  struct spa_rectangle size = SPA_RECTANGLE(p->width, p->height);
  struct spa_fraction variable = SPA_FRACTION(0, 1), most = SPA_FRACTION(p->fps, 1), least = SPA_FRACTION(1, 1);
  struct spa_pod_frame f;
  spa_pod_builder_push_object(b, &f, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                      SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(p->format),
                      SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                      SPA_POD_Fraction(&variable), SPA_FORMAT_VIDEO_maxFramerate,
                      SPA_POD_CHOICE_RANGE_Fraction(&most, &least, &most), 0);
  if (p->dmabuf_only) {
    // DRM_FORMAT_MOD_LINEAR, mandatory: only a consumer that imports DMA-BUF can take it.
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_modifier, SPA_POD_PROP_FLAG_MANDATORY | SPA_POD_PROP_FLAG_DONT_FIXATE);
    spa_pod_builder_long(b, 0);
  }
  return spa_pod_builder_pop(b, &f);
}

static void on_frame_due(void* data, uint64_t expirations) {
  struct producer* p = data;
  (void)expirations;
  struct pw_buffer* b = pw_stream_dequeue_buffer(p->stream);
  if (b == NULL) return;  // the consumer holds every buffer: this frame is dropped, as a compositor does
  struct spa_buffer* buf = b->buffer;
  struct spa_data* d = &buf->datas[0];
  const uint32_t stride = p->agreed.size.width * 4;
  if (d->data != NULL) {
    paint(p, b->user_data, d->data, stride);
    d->chunk->offset = 0;
    d->chunk->stride = (int32_t)stride;
    d->chunk->size = stride * p->agreed.size.height;
    d->chunk->flags = 0;
    struct spa_meta_header* header = spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(*header));
    if (header != NULL) {
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      header->pts = SPA_TIMESPEC_TO_NSEC(&now);
      header->flags = 0;
      header->seq = p->sequence;
      header->dts_offset = 0;
    }
    p->sequence++;
  }
  pw_stream_queue_buffer(p->stream, b);
}

static void on_state_changed(void* data, enum pw_stream_state old, enum pw_stream_state state, const char* error) {
  struct producer* p = data;
  (void)old;
  if (error != NULL) fprintf(stderr, "screen_producer: %s: %s\n", pw_stream_state_as_string(state), error);
  if (!p->announced && pw_stream_get_node_id(p->stream) != SPA_ID_INVALID) {
    p->announced = 1;
    printf("node %u\n", pw_stream_get_node_id(p->stream));
    fflush(stdout);
  }
  const int streaming = state == PW_STREAM_STATE_STREAMING;
  struct timespec first = {0, 1}, interval = {0, 1000000000L / p->fps};
  pw_loop_update_timer(pw_main_loop_get_loop(p->loop), p->timer, streaming ? &first : NULL,
                       streaming ? &interval : NULL, false);
}

static void on_param_changed(void* data, uint32_t id, const struct spa_pod* param) {
  struct producer* p = data;
  if (param == NULL || id != SPA_PARAM_Format) return;
  if (spa_format_video_raw_parse(param, &p->agreed) < 0) return;
  const int32_t stride = (int32_t)p->agreed.size.width * 4;
  uint8_t storage[1024];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  const struct spa_pod* params[2];
  params[0] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                                         SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
                                         SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * (int32_t)p->agreed.size.height),
                                         SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
                                         SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd));
  params[1] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                         SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                                         SPA_POD_Int(sizeof(struct spa_meta_header)));
  pw_stream_update_params(p->stream, params, 2);
  printf("format %ux%u\n", p->agreed.size.width, p->agreed.size.height);
  fflush(stdout);
}

// The buffers are allocated here (PW_STREAM_FLAG_ALLOC_BUFFERS): sealed memfds, mapped once.
static void on_add_buffer(void* data, struct pw_buffer* b) {
  struct producer* p = data;
  struct spa_data* d = &b->buffer->datas[0];
  d->type = SPA_DATA_MemFd;
  d->flags = SPA_DATA_FLAG_READWRITE;
  d->mapoffset = 0;
  d->maxsize = p->agreed.size.width * 4 * p->agreed.size.height;
  d->data = NULL;
  d->fd = memfd_create("tessorin-test-screen", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (d->fd < 0 || ftruncate(d->fd, d->maxsize) < 0) {
    perror("screen_producer: memfd");
    return;
  }
  fcntl(d->fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
  void* mapped = mmap(NULL, d->maxsize, PROT_READ | PROT_WRITE, MAP_SHARED, d->fd, 0);
  d->data = mapped == MAP_FAILED ? NULL : mapped;
  b->user_data = calloc(1, sizeof(struct painted));
}

static void on_remove_buffer(void* data, struct pw_buffer* b) {
  (void)data;
  struct spa_data* d = &b->buffer->datas[0];
  if (d->data != NULL) munmap(d->data, d->maxsize);
  if (d->fd >= 0) close(d->fd);
  free(b->user_data);
}

static const struct pw_stream_events kStreamEvents = {
    PW_VERSION_STREAM_EVENTS,    .state_changed = on_state_changed, .param_changed = on_param_changed,
    .add_buffer = on_add_buffer, .remove_buffer = on_remove_buffer,
};

static void offer(struct producer* p) {
  uint8_t storage[512];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  const struct spa_pod* param = format_param(&b, p);
  pw_stream_update_params(p->stream, &param, 1);
}

static void run_command(struct producer* p, const char* line) {
  unsigned w, h;
  if (sscanf(line, "resize %u %u", &w, &h) == 2 && w > 0 && h > 0) {
    p->width = w;
    p->height = h;
    offer(p);
  } else {
    fprintf(stderr, "screen_producer: unknown command \"%s\"\n", line);
  }
}

static void on_input(void* data, int fd, uint32_t mask) {
  struct producer* p = data;
  (void)mask;
  ssize_t n = read(fd, p->input + p->input_used, sizeof(p->input) - 1 - p->input_used);
  if (n <= 0) {
    if (n < 0 && errno == EINTR) return;
    pw_main_loop_quit(p->loop);  // the test that started us is gone
    return;
  }
  p->input_used += (size_t)n;
  p->input[p->input_used] = '\0';
  char* end;
  while ((end = strchr(p->input, '\n')) != NULL) {
    *end = '\0';
    run_command(p, p->input);
    p->input_used -= (size_t)(end + 1 - p->input);
    memmove(p->input, end + 1, p->input_used + 1);
  }
  if (p->input_used == sizeof(p->input) - 1) p->input_used = 0;  // a line too long to be a command
}

static void on_quit(void* data, int signal_number) {
  (void)signal_number;
  pw_main_loop_quit(((struct producer*)data)->loop);
}

static uint32_t parse_format(const char* name) {
  if (strcmp(name, "BGRx") == 0) return SPA_VIDEO_FORMAT_BGRx;
  if (strcmp(name, "BGRA") == 0) return SPA_VIDEO_FORMAT_BGRA;
  if (strcmp(name, "RGBx") == 0) return SPA_VIDEO_FORMAT_RGBx;
  if (strcmp(name, "RGBA") == 0) return SPA_VIDEO_FORMAT_RGBA;
  return SPA_VIDEO_FORMAT_UNKNOWN;
}

int main(int argc, char** argv) {
  struct producer p = {.width = 1920, .height = 1080, .fps = 60, .format = SPA_VIDEO_FORMAT_BGRx};
  const char* name = "tessorin-test-screen";
  for (int i = 1; i < argc; i++) {
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (strcmp(argv[i], "--dmabuf-only") == 0) {
      p.dmabuf_only = 1;
      continue;
    }
    if (strcmp(argv[i], "--name") == 0) {
      name = value;
    } else if (strcmp(argv[i], "--size") == 0) {
      if (sscanf(value, "%ux%u", &p.width, &p.height) != 2) p.width = 0;
    } else if (strcmp(argv[i], "--fps") == 0) {
      p.fps = (uint32_t)atoi(value);
    } else if (strcmp(argv[i], "--format") == 0) {
      p.format = parse_format(value);
    } else {
      p.width = 0;
    }
    i++;
    if (p.width == 0 || p.height == 0 || p.fps == 0 || p.format == SPA_VIDEO_FORMAT_UNKNOWN) {
      fprintf(stderr, "screen_producer: bad argument %s %s\n", argv[i - 1], value);
      return 2;
    }
  }
  pw_init(&argc, &argv);
  p.loop = pw_main_loop_new(NULL);
  struct pw_loop* loop = pw_main_loop_get_loop(p.loop);
  pw_loop_add_signal(loop, SIGTERM, on_quit, &p);
  pw_loop_add_signal(loop, SIGINT, on_quit, &p);
  pw_loop_add_io(loop, STDIN_FILENO, SPA_IO_IN | SPA_IO_HUP | SPA_IO_ERR, false, on_input, &p);
  p.timer = pw_loop_add_timer(loop, on_frame_due, &p);
  p.stream = pw_stream_new_simple(loop, name,
                                  pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, name,
                                                    PW_KEY_NODE_DESCRIPTION, name, NULL),
                                  &kStreamEvents, &p);
  uint8_t storage[512];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  const struct spa_pod* param = format_param(&b, &p);
  if (pw_stream_connect(p.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS,
                        &param, 1) < 0) {
    fprintf(stderr, "screen_producer: cannot connect to PipeWire\n");
    return 1;
  }
  pw_main_loop_run(p.loop);
  pw_stream_destroy(p.stream);
  pw_main_loop_destroy(p.loop);
  pw_deinit();
  return 0;
}
