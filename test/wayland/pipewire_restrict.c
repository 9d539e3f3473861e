// Narrows a PipeWire connection the way the ScreenCast portal does before it hands one out in
// OpenPipeWireRemote: on the connection, only the core, the client-node factory and the streamed
// nodes stay visible; everything else is hidden. Run by test/wayland/fake_portal.py.
//
//   pipewire_restrict FD NODE_ID...
//
// FD is an inherited socket already connected to PipeWire (by the portal, so that PipeWire knows
// the connection as the portal's). The permissions are set on it and confirmed by a round trip;
// then the connection is let go without a word to the server, so the portal's own copy of the
// socket carries on as the same client. Exits 0 once done.
#include <pipewire/pipewire.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct restrictor {
  struct pw_main_loop* loop;
  int pending_sync;
  int failed;
  uint32_t client_node_factory;
};

static void on_global(void* data, uint32_t id, uint32_t permissions, const char* type, uint32_t version,
                      const struct spa_dict* props) {
  struct restrictor* r = data;
  (void)permissions;
  (void)version;
  const char* made = props ? spa_dict_lookup(props, PW_KEY_FACTORY_TYPE_NAME) : NULL;
  if (strcmp(type, PW_TYPE_INTERFACE_Factory) == 0 && made != NULL &&
      strcmp(made, PW_TYPE_INFO_INTERFACE_BASE "ClientNode") == 0)
    r->client_node_factory = id;
}

static const struct pw_registry_events kRegistryEvents = {PW_VERSION_REGISTRY_EVENTS, .global = on_global};

static void on_done(void* data, uint32_t id, int seq) {
  struct restrictor* r = data;
  if (id == PW_ID_CORE && seq == r->pending_sync) pw_main_loop_quit(r->loop);
}

static void on_error(void* data, uint32_t id, int seq, int res, const char* message) {
  struct restrictor* r = data;
  (void)seq;
  fprintf(stderr, "pipewire_restrict: error on %u: %s (%d)\n", id, message, res);
  if (id == PW_ID_CORE) {
    r->failed = 1;
    pw_main_loop_quit(r->loop);
  }
}

static const struct pw_core_events kCoreEvents = {PW_VERSION_CORE_EVENTS, .done = on_done, .error = on_error};

static void round_trip(struct restrictor* r, struct pw_core* core) {
  r->pending_sync = pw_core_sync(core, PW_ID_CORE, 0);
  pw_main_loop_run(r->loop);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: pipewire_restrict FD NODE_ID...\n");
    return 2;
  }
  pw_init(&argc, &argv);
  struct restrictor r = {.client_node_factory = SPA_ID_INVALID};
  r.loop = pw_main_loop_new(NULL);
  struct pw_context* context = pw_context_new(pw_main_loop_get_loop(r.loop), NULL, 0);
  // As the portal names a host application's connection: no app id, no media roles.
  struct pw_properties* props =
      pw_properties_new("pipewire.access.portal.app_id", "", "pipewire.access.portal.media_roles", "", NULL);
  struct pw_core* core = pw_context_connect_fd(context, atoi(argv[1]), props, 0);
  if (core == NULL) {
    perror("pipewire_restrict: connect");
    return 1;
  }
  struct spa_hook core_listener, registry_listener;
  pw_core_add_listener(core, &core_listener, &kCoreEvents, &r);
  struct pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
  pw_registry_add_listener(registry, &registry_listener, &kRegistryEvents, &r);
  round_trip(&r, core);
  pw_proxy_destroy((struct pw_proxy*)registry);
  if (r.failed || r.client_node_factory == SPA_ID_INVALID) {
    fprintf(stderr, "pipewire_restrict: no client-node factory\n");
    return 1;
  }

  const int nodes = argc - 2;
  struct pw_permission* permissions = calloc((size_t)nodes + 3, sizeof(*permissions));
  int n = 0;
  permissions[n++] = PW_PERMISSION_INIT(PW_ID_CORE, PW_PERM_RWX);
  permissions[n++] = PW_PERMISSION_INIT(r.client_node_factory, PW_PERM_R);
  for (int i = 0; i < nodes; i++) permissions[n++] = PW_PERMISSION_INIT((uint32_t)atoi(argv[i + 2]), PW_PERM_RWX);
  permissions[n++] = PW_PERMISSION_INIT(PW_ID_ANY, 0);
  pw_client_update_permissions(pw_core_get_client(core), (uint32_t)n, permissions);
  round_trip(&r, core);
  free(permissions);
  if (r.failed) return 1;

  // Taken out of the core so that disconnecting sends nothing: the portal's copy lives on.
  close(pw_core_steal_fd(core));
  pw_core_disconnect(core);
  pw_context_destroy(context);
  pw_main_loop_destroy(r.loop);
  pw_deinit();
  return 0;
}
