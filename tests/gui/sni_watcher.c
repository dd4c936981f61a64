/* A tiny StatusNotifierWatcher for tests, on the session bus:
 *   sni_watcher LABEL PROGRAM ARGS...
 * owns org.kde.StatusNotifierWatcher, starts PROGRAM, and when its item registers prints the
 * item's properties and its menu (com.canonical.dbusmenu), then clicks the menu entry labelled
 * LABEL, reports the item's status changes, and ends with PROGRAM's exit status once PROGRAM has
 * ended and its item has reported a new status (or 5 s after it ended without one).
 * With SNI_CLICK_AFTER_FILE=PATH in the environment, the item is read and clicked only once PATH
 * exists (the test creates it when the program is ready for the click). With SNI_NO_HOST=1 the
 * watcher says that no host is registered, as on a desktop that shows no tray icons. */

#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Everything runs on one GLib main loop, and the file-level variables carry state between its
   callbacks. main asks for the bus name, on_bus exports the watcher object, on_name then starts
   the program, and the program's registration reaches on_call, which has the item read and clicked
   at once or after on_poll_file finds the go-ahead file. The loop ends when the child has exited
   and a NewStatus signal has come, or through on_late, on_timeout or a failed start. Calls to the
   item block, so no other callback of the loop runs while one waits. */
static const char *introspection =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

static const char *click_label;
static char **program;
static GMainLoop *loop;
/* Stays 1 until on_child_exit sees a clean exit, so a timeout or a failed start ends in failure. */
static int exit_status = 1;
static gboolean item_seen = FALSE;
static gboolean child_done = FALSE;
static gboolean status_changed = FALSE;

/* Runs after either flag is set, because the exit and the signal can be dispatched in either
   order; whichever comes second ends the loop. */
static void finish_when_done(void) {
  if (child_done && status_changed) g_main_loop_quit(loop);
}

static void on_new_status(GDBusConnection *bus, const gchar *sender, const gchar *path, const gchar *iface,
                          const gchar *signal, GVariant *params, gpointer data) {
  (void)bus; (void)sender; (void)path; (void)iface; (void)signal; (void)data;
  const char *status;
  /* The & borrows the string from params, so it is not freed here. */
  g_variant_get(params, "(&s)", &status);
  printf("item NewStatus=%s\n", status);
  fflush(stdout);
  status_changed = TRUE;
  finish_when_done();
}

static gboolean on_late(gpointer data) {
  (void)data;
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

static char *item_property(GDBusConnection *bus, const char *name, const char *path, const char *property) {
  GVariant *reply = g_dbus_connection_call_sync(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", property),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, NULL, NULL);
  if (!reply) return g_strdup("<none>");
  GVariant *value;
  g_variant_get(reply, "(v)", &value);
  /* Strings and paths are copied bare, since g_variant_print would put quotes around them: Active,
     not 'Active'. Either way the caller owns the text. */
  char *text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                   ? g_variant_dup_string(value, NULL)
                   : g_variant_print(value, FALSE);
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

static void read_item(GDBusConnection *bus, const char *name, const char *path) {
  /* Subscribed before the click, so that the status change the click causes is not missed. */
  g_dbus_connection_signal_subscribe(bus, name, "org.kde.StatusNotifierItem", "NewStatus", path, NULL,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_new_status, NULL, NULL);
  const char *properties[] = {"Id", "Title", "Status", "IconName", "IconThemePath", "Menu"};
  char *menu = NULL;
  for (size_t i = 0; i < G_N_ELEMENTS(properties); ++i) {
    char *value = item_property(bus, name, path, properties[i]);
    printf("item %s=%s\n", properties[i], value);
    /* Menu outlives the loop because it is the object path for the two dbusmenu calls below. */
    if (strcmp(properties[i], "Menu") == 0) menu = value; else g_free(value);
  }
  /* Asks for the children of root id 0 to unlimited depth (-1) with no property filter. Only the
     top level is walked below. */
  GVariant *layout = g_dbus_connection_call_sync(bus, name, menu, "com.canonical.dbusmenu", "GetLayout",
                                                 g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(NULL, 0)),
                                                 NULL, G_DBUS_CALL_FLAGS_NONE, 5000, NULL, NULL);
  gint click_id = -1;
  if (layout) {
    guint revision;
    GVariant *root;
    g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
    GVariant *children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant *child = g_variant_get_variant(g_variant_get_child_value(children, i));
      gint id;
      GVariant *props;
      g_variant_get_child(child, 0, "i", &id);
      props = g_variant_get_child_value(child, 1);
      /* g_variant_lookup leaves a variable untouched when its key is absent, so these are the
         values of omitted properties: an entry with only a label prints as standard and enabled. */
      const char *label = "", *type = "standard";
      gboolean enabled = TRUE, visible = TRUE;
      g_variant_lookup(props, "label", "&s", &label);
      g_variant_lookup(props, "type", "&s", &type);
      g_variant_lookup(props, "enabled", "b", &enabled);
      g_variant_lookup(props, "visible", "b", &visible);
      if (visible) printf("menu %s \"%s\" %s\n", type, label, enabled ? "enabled" : "disabled");
      /* Hidden and disabled entries match too, and of several equal labels the last one is
         clicked. */
      if (strcmp(label, click_label) == 0) click_id = id;
    }
    g_variant_unref(layout);
  } else {
    printf("menu <unreadable>\n");
  }
  /* The program shares this stdout, so the menu lines must be out before the click makes it print
     its answer. */
  fflush(stdout);
  /* A label that matches no entry leaves -1, and nothing is clicked. */
  if (click_id >= 0) {
    g_dbus_connection_call_sync(bus, name, menu, "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", click_id, "clicked", g_variant_new_int32(0), 0), NULL,
                                G_DBUS_CALL_FLAGS_NONE, 5000, NULL, NULL);
  }
  g_free(menu);
}

/* The item waiting for the test's go-ahead file. */
static GDBusConnection *item_bus;
/* Copies, because the strings given to on_call need not outlive that call. */
static char *item_name, *item_object;

static gboolean on_poll_file(gpointer data) {
  (void)data;
  /* Continuing keeps the 100 ms timer alive; once the file exists the timer is removed, so the
     item is read once. */
  if (!g_file_test(g_getenv("SNI_CLICK_AFTER_FILE"), G_FILE_TEST_EXISTS)) return G_SOURCE_CONTINUE;
  read_item(item_bus, item_name, item_object);
  return G_SOURCE_REMOVE;
}

static void on_call(GDBusConnection *bus, const gchar *sender, const gchar *path, const gchar *iface,
                    const gchar *method, GVariant *params, GDBusMethodInvocation *call, gpointer data) {
  (void)path; (void)iface; (void)data;
  const char *service;
  g_variant_get(params, "(&s)", &service);
  /* Answered before the item is read, since read_item blocks on calls to a program that may itself
     be waiting for this reply. */
  g_dbus_method_invocation_return_value(call, NULL);
  if (strcmp(method, "RegisterStatusNotifierItem") != 0 || item_seen) return;
  item_seen = TRUE;
  /* Items register with their object path (then the sender is the bus name) or with a bus name. */
  const char *name = service[0] == '/' ? sender : service;
  /* "/a/b" sent by :1.5 gives name :1.5 and path /a/b; "org.x.Item" gives that name and the
     default path. */
  const char *item_path = service[0] == '/' ? service : "/StatusNotifierItem";
  if (g_getenv("SNI_CLICK_AFTER_FILE") == NULL) {
    read_item(bus, name, item_path);
    return;
  }
  item_bus = bus;
  item_name = g_strdup(name);
  item_object = g_strdup(item_path);
  g_timeout_add(100, on_poll_file, NULL);
}

static GVariant *on_get(GDBusConnection *bus, const gchar *sender, const gchar *path, const gchar *iface,
                        const gchar *property, GError **error, gpointer data) {
  (void)bus; (void)sender; (void)path; (void)iface; (void)error; (void)data;
  if (strcmp(property, "IsStatusNotifierHostRegistered") == 0) {
    return g_variant_new_boolean(g_strcmp0(g_getenv("SNI_NO_HOST"), "1") != 0);
  }
  if (strcmp(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  /* The remaining property, the list of items, is reported empty even after a registration. */
  return g_variant_new_strv(NULL, 0);
}

static void on_child_exit(GPid pid, gint status, gpointer data) {
  (void)data;
  /* Reduced to 0 or 1: an exit code of 3 and death by a signal both give 1. */
  exit_status = g_spawn_check_wait_status(status, NULL) ? 0 : 1;
  g_spawn_close_pid(pid);
  child_done = TRUE;
  g_timeout_add_seconds(5, on_late, NULL);
  finish_when_done();
}

static void on_name(GDBusConnection *bus, const gchar *name, gpointer data) {
  (void)bus; (void)name; (void)data;
  GPid pid;
  GError *error = NULL;
  /* Without DO_NOT_REAP_CHILD the child watch below could not collect the exit status. No path
     search is requested, so PROGRAM must be given as a path. */
  if (!g_spawn_async(NULL, program, NULL, G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_CHILD_INHERITS_STDIN, NULL, NULL, &pid, &error)) {
    fprintf(stderr, "sni_watcher: %s\n", error->message);
    g_main_loop_quit(loop);
    return;
  }
  g_child_watch_add(pid, on_child_exit, NULL);
}

static void on_bus(GDBusConnection *bus, const gchar *name, gpointer data) {
  (void)name; (void)data;
  static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL, {0}};
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(introspection, NULL);
  /* Exported before the name is requested, so that nobody finds the name without its object. */
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, NULL, NULL, NULL);
}

static gboolean on_timeout(gpointer data) {
  (void)data;
  fprintf(stderr, item_seen ? "sni_watcher: the program did not end in time\n" : "sni_watcher: no item registered in time\n");
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: sni_watcher LABEL PROGRAM ARGS...\n");
    return 2;
  }
  click_label = argv[1];
  /* argv ends with a null pointer, so its tail serves as the program's argument vector without a
     copy. */
  program = argv + 2;
  loop = g_main_loop_new(NULL, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 NULL, NULL, NULL);
  g_timeout_add_seconds(120, on_timeout, NULL);
  g_main_loop_run(loop);
  /* Without a registered item the result is 1 even if the program exited with 0. */
  return item_seen ? exit_status : 1;
}
