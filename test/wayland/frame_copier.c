// The least a screen-cast consumer can do: take each frame of a PipeWire video node, copy it out
// and give the buffer back. The bench holds the capture backend's CPU against this; the Wayland
// harness's own test uses it to prove the servers, the fake portal and the producer work.
//
//   frame_copier --node ID [--fd FD] [--seconds S] [--warm-up N] [--give-up S] [--list-nodes]
//
// Connects to PipeWire through FD (a connection the portal handed out) or, without it, the
// default socket. --list-nodes first prints "nodes ID..." with every node the connection can see.
// After N frames (default 60) prints "warm"; S seconds (default 3) later prints one line of JSON:
//   frames, seconds, cpu (this process's CPU time over those seconds, as a share of one core),
//   lost (gaps in the producer's SPA_META_Header sequence), mismatches (frames whose picture does
//   not spell the header's sequence, see screen_producer.c), width, height, format and bars (the
//   centre pixel of each of the eight bars of the last frame, as hex bytes in memory order).
// Exits 1 when the warm-up frames have not come within the --give-up time (default 10 s) or the
// stream fails.
#include <pipewire/pipewire.h>
#include <signal.h>
#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

// State shared by all the PipeWire callbacks through their data pointer.
struct copier {
  struct pw_main_loop* loop;
  struct pw_stream* stream;
  struct spa_hook stream_listener, core_listener, registry_listener;
  struct spa_video_info_raw format;
  // One tightly packed frame, width times 4 bytes per row, reallocated whenever a new format
  // arrives.
  uint8_t* copy;
  size_t copy_size;
  // warm_up counts down to zero. frames, lost and mismatches cover only the timed window after it.
  // last_seq is meaningful only once have_seq is set.
  uint64_t warm_up, frames, lost, mismatches, last_seq;
  // finished is set once the main loop has returned, so that state changes during teardown are not
  // reported as failures. list_sync holds the sequence number of the node-listing round trip.
  int have_seq, failed, finished, list_sync;
  double seconds, give_up, started_at, cpu_at_start;
  // Eight hex digits per bar, plus the terminating NUL.
  char bars[8][9];
  // Node ids are appended as " id". snprintf truncates the list once the buffer is full.
  char nodes[1024];
};

static double now_s(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// User plus system CPU time of this process, in seconds.
static double cpu_s(void) {
  struct rusage r;
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The number the producer's bottom band spells, or -1 when a cell is neither white nor black.
static long picture_counter(const struct copier* c, const uint8_t* pixels, uint32_t stride) {
  // y is the middle row of the bottom eighth: for h = 1080, h*7/8 is 945 and (1080-945)/2 is 67,
  // so y is 1012.
  const uint32_t w = c->format.size.width, h = c->format.size.height, y = h * 7 / 8 + (h - h * 7 / 8) / 2;
  long value = 0;
  for (uint32_t cell = 0; cell < 16; cell++) {
    // The centre of each of 16 equal cells: with w = 1920, cell 0 sits at x = 60. Only the first
    // three bytes are tested, so alpha is ignored. Cell 0 supplies bit 15.
    const uint8_t* p = pixels + (size_t)y * stride + (size_t)((2 * cell + 1) * w / 32) * 4;
    if (p[0] == 255 && p[1] == 255 && p[2] == 255)
      value |= 1L << (15 - cell);
    else if (p[0] != 0 || p[1] != 0 || p[2] != 0)
      return -1;
  }
  return value;
}

static void on_process(void* data) {
  struct copier* c = data;
  struct pw_buffer* b = pw_stream_dequeue_buffer(c->stream);
  if (b == NULL) return;
  struct spa_buffer* buf = b->buffer;
  struct spa_data* d = &buf->datas[0];
  // Buffers without mapped data or with an empty chunk go straight back to the stream.
  if (d->data == NULL || d->chunk->size == 0) {
    pw_stream_queue_buffer(c->stream, b);
    return;
  }
  const uint32_t w = c->format.size.width, h = c->format.size.height;
  // When the producer leaves the stride at 0, it is derived from the chunk size, assuming rows
  // fill the chunk evenly.
  const uint32_t stride = d->chunk->stride > 0 ? (uint32_t)d->chunk->stride : d->chunk->size / h;
  const uint8_t* pixels = (const uint8_t*)d->data + d->chunk->offset;
  for (uint32_t y = 0; y < h; y++) memcpy(c->copy + (size_t)y * w * 4, pixels + (size_t)y * stride, (size_t)w * 4);
  // The buffer is handed back before any analysis, so the producer regains it as soon as the copy
  // is done.
  pw_stream_queue_buffer(c->stream, b);

  struct spa_meta_header* header = spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(*header));
  if (header != NULL) {
    // Only forward jumps count: last 10 and then 13 adds 2. A repeated or lower sequence adds
    // nothing.
    if (c->have_seq && header->seq > c->last_seq + 1) c->lost += header->seq - c->last_seq - 1;
    // The picture spells 16 bits, so only the low 16 bits of the sequence are compared.
    if (picture_counter(c, c->copy, w * 4) != (long)(header->seq & 0xffff)) c->mismatches++;
    c->last_seq = header->seq;
    c->have_seq = 1;
  }
  // Sampled on every frame after the warm frame, so the values that remain are those of the last
  // frame. The bar centres lie on the middle row.
  if (c->warm_up == 0) {
    for (int bar = 0; bar < 8; bar++) {
      const uint8_t* p = c->copy + (size_t)(h / 2) * w * 4 + (size_t)((2 * bar + 1) * w / 16) * 4;
      snprintf(c->bars[bar], sizeof(c->bars[bar]), "%02x%02x%02x%02x", p[0], p[1], p[2], p[3]);
    }
  }
  // The warm frame itself is not counted. It starts the clock and the CPU baseline, and it clears
  // any losses and mismatches seen during warm-up.
  if (c->warm_up > 0) {
    if (--c->warm_up == 0) {
      printf("warm\n");
      fflush(stdout);
      c->started_at = now_s();
      c->cpu_at_start = cpu_s();
      c->lost = c->mismatches = 0;
    }
    return;
  }
  c->frames++;
  // Stops at the first frame that arrives at least the requested seconds after the warm frame.
  if (now_s() - c->started_at >= c->seconds) pw_main_loop_quit(c->loop);
}

static void on_param_changed(void* data, uint32_t id, const struct spa_pod* param) {
  struct copier* c = data;
  uint32_t media_type, media_subtype;
  // Only a raw video Format param is acted on; anything else leaves the current format and copy
  // buffer untouched.
  if (param == NULL || id != SPA_PARAM_Format) return;
  if (spa_format_parse(param, &media_type, &media_subtype) < 0 || media_type != SPA_MEDIA_TYPE_video ||
      media_subtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &c->format) < 0)
    return;
  free(c->copy);
  // Four bytes per pixel suits every format offered in main.
  c->copy_size = (size_t)c->format.size.width * c->format.size.height * 4;
  c->copy = malloc(c->copy_size);
  uint8_t storage[1024];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  const struct spa_pod* params[2];
  // Asks for 2 to 16 buffers (4 preferred), each with one data block, in memfd or plain memory so
  // that they can be mapped.
  params[0] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                                         SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
                                         SPA_PARAM_BUFFERS_dataType,
                                         SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr)));
  // Requests the header meta, without which the lost and mismatch counts stay at zero.
  params[1] = spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                         SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                                         SPA_POD_Int(sizeof(struct spa_meta_header)));
  pw_stream_update_params(c->stream, params, 2);
}

static void on_state_changed(void* data, enum pw_stream_state old, enum pw_stream_state state, const char* error) {
  struct copier* c = data;
  (void)old;
  // Only an error or a disconnected stream, before teardown, ends the run as a failure.
  if (!c->finished && (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)) {
    fprintf(stderr, "frame_copier: stream %s%s%s\n", pw_stream_state_as_string(state), error ? ": " : "",
            error ? error : "");
    c->failed = 1;
    pw_main_loop_quit(c->loop);
  }
}

static const struct pw_stream_events kStreamEvents = {
    PW_VERSION_STREAM_EVENTS,
    .state_changed = on_state_changed,
    .param_changed = on_param_changed,
    .process = on_process,
};

static void on_global(void* data, uint32_t id, uint32_t permissions, const char* type, uint32_t version,
                      const struct spa_dict* props) {
  struct copier* c = data;
  (void)permissions;
  (void)version;
  (void)props;
  // Only nodes are listed; every other global is ignored.
  if (strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
  const size_t used = strlen(c->nodes);
  snprintf(c->nodes + used, sizeof(c->nodes) - used, " %u", id);
}

static const struct pw_registry_events kRegistryEvents = {PW_VERSION_REGISTRY_EVENTS, .global = on_global};

static void on_core_done(void* data, uint32_t id, int seq) {
  struct copier* c = data;
  // The reply to the sync comes after the registry has announced the globals existing at the time,
  // so the list is complete.
  if (id == PW_ID_CORE && seq == c->list_sync) pw_main_loop_quit(c->loop);
}

static void on_core_error(void* data, uint32_t id, int seq, int res, const char* message) {
  struct copier* c = data;
  (void)seq;
  fprintf(stderr, "frame_copier: error on %u: %s (%d)\n", id, message, res);
  // Errors on other objects are only printed; an error on the core fails the run.
  if (id == PW_ID_CORE) {
    c->failed = 1;
    pw_main_loop_quit(c->loop);
  }
}

static const struct pw_core_events kCoreEvents = {PW_VERSION_CORE_EVENTS, .done = on_core_done, .error = on_core_error};

static void on_deadline(void* data, uint64_t expirations) {
  struct copier* c = data;
  (void)expirations;
  // Fires once, after give_up seconds. It fails only if the warm-up is still incomplete; a NULL
  // copy buffer means no format was ever negotiated.
  if (c->warm_up > 0) {
    fprintf(stderr, "frame_copier: %s after %g s\n", c->copy == NULL ? "no format" : "too few frames", c->give_up);
    c->failed = 1;
    pw_main_loop_quit(c->loop);
  }
}

static void on_quit(void* data, int signal_number) {
  (void)signal_number;
  pw_main_loop_quit(((struct copier*)data)->loop);
}

int main(int argc, char** argv) {
  struct copier c = {.warm_up = 60, .seconds = 3, .give_up = 10};
  uint32_t node = SPA_ID_INVALID;
  int fd = -1, list_nodes = 0;
  for (int i = 1; i < argc; i++) {
    // The last argument reads its value as "0" when nothing follows it.
    const char* value = i + 1 < argc ? argv[i + 1] : "0";
    if (strcmp(argv[i], "--list-nodes") == 0) {
      list_nodes = 1;
      continue;
    }
    if (strcmp(argv[i], "--node") == 0)
      node = (uint32_t)atoi(value);
    else if (strcmp(argv[i], "--fd") == 0)
      fd = atoi(value);
    else if (strcmp(argv[i], "--seconds") == 0)
      c.seconds = atof(value);
    else if (strcmp(argv[i], "--give-up") == 0)
      c.give_up = atof(value);
    else if (strcmp(argv[i], "--warm-up") == 0)
      c.warm_up = (uint64_t)atoi(value);
    else {
      fprintf(stderr, "frame_copier: unknown argument %s\n", argv[i]);
      return 2;
    }
    // Skips the value just consumed.
    i++;
  }
  // A warm-up of 0 is refused because the clock starts only when the countdown reaches zero.
  if (node == SPA_ID_INVALID || c.warm_up == 0) {
    fprintf(stderr,
            "usage: frame_copier --node ID [--fd FD] [--seconds S] [--warm-up N] [--give-up S] [--list-nodes]\n");
    return 2;
  }
  pw_init(&argc, &argv);
  c.loop = pw_main_loop_new(NULL);
  struct pw_loop* loop = pw_main_loop_get_loop(c.loop);
  pw_loop_add_signal(loop, SIGTERM, on_quit, &c);
  pw_loop_add_signal(loop, SIGINT, on_quit, &c);
  struct pw_context* context = pw_context_new(loop, NULL, 0);
  struct pw_core* core = fd >= 0 ? pw_context_connect_fd(context, fd, NULL, 0) : pw_context_connect(context, NULL, 0);
  if (core == NULL) {
    perror("frame_copier: connect");
    return 1;
  }
  pw_core_add_listener(core, &c.core_listener, &kCoreEvents, &c);
  if (list_nodes) {
    struct pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry, &c.registry_listener, &kRegistryEvents, &c);
    // The loop runs until on_core_done sees this sync answered, or until a core error or signal
    // ends it.
    c.list_sync = pw_core_sync(core, PW_ID_CORE, 0);
    pw_main_loop_run(c.loop);
    printf("nodes%s\n", c.nodes);
    fflush(stdout);
    pw_proxy_destroy((struct pw_proxy*)registry);
  }

  c.stream = pw_stream_new(core, "tessorin-frame-copier",
                           pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_MEDIA_ROLE, "Screen", NULL));
  pw_stream_add_listener(c.stream, &c.stream_listener, &kStreamEvents, &c);
  struct spa_rectangle least = SPA_RECTANGLE(1, 1), most = SPA_RECTANGLE(16384, 16384),
                       usual = SPA_RECTANGLE(1920, 1080);
  struct spa_fraction none = SPA_FRACTION(0, 1), fastest = SPA_FRACTION(1000, 1), sixty = SPA_FRACTION(60, 1);
  uint8_t storage[1024];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  // Each choice lists its default first: BGRx among the four 32-bit layouts, 1920x1080 within 1x1
  // to 16384x16384, and 60/1 within 0/1 to 1000/1.
  const struct spa_pod* param = spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&usual, &least, &most), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&sixty, &none, &fastest));
  // MAP_BUFFERS makes d->data point at mapped memory in on_process.
  if (pw_stream_connect(c.stream, PW_DIRECTION_INPUT, node, PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS,
                        &param, 1) < 0) {
    fprintf(stderr, "frame_copier: cannot connect the stream\n");
    return 1;
  }
  struct spa_source* deadline = pw_loop_add_timer(loop, on_deadline, &c);
  // Splits the seconds into whole seconds and nanoseconds: 2.5 gives {2, 500000000}. With no
  // interval, the timer fires only once.
  struct timespec give_up = {(time_t)c.give_up, (long)((c.give_up - (time_t)c.give_up) * 1e9)};
  pw_loop_update_timer(loop, deadline, &give_up, NULL, false);
  pw_main_loop_run(c.loop);
  c.finished = 1;

  // cpu becomes a share of one core: 0.3 s of CPU over 3 s gives 0.1.
  const double seconds = now_s() - c.started_at, cpu = cpu_s() - c.cpu_at_start;
  if (!c.failed && c.warm_up == 0) {
    printf(
        "{\"frames\":%llu,\"seconds\":%.3f,\"cpu\":%.4f,\"lost\":%llu,\"mismatches\":%llu,\"width\":%u,"
        "\"height\":%u,\"format\":\"%s\",\"bars\":[",
        (unsigned long long)c.frames, seconds, cpu / seconds, (unsigned long long)c.lost,
        (unsigned long long)c.mismatches, c.format.size.width, c.format.size.height,
        spa_debug_type_find_short_name(spa_type_video_format, c.format.format));
    for (int bar = 0; bar < 8; bar++) printf("%s\"%s\"", bar ? "," : "", c.bars[bar]);
    printf("]}\n");
  }
  pw_stream_destroy(c.stream);
  pw_core_disconnect(core);
  pw_context_destroy(context);
  pw_main_loop_destroy(c.loop);
  pw_deinit();
  // Exits 1 on a failure or an unfinished warm-up, such as a signal arriving before "warm".
  return c.failed || c.warm_up > 0 ? 1 : 0;
}
