/* The yardstick of the shell's start-up: a minimal GTK window with a WebKitGTK view that loads a
 * tiny page from a custom scheme, whose one script posts a message at once. Prints "first-call"
 * on standard error when the message arrives. */

#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *page = "<!doctype html><meta charset=utf-8><title>baseline</title><script src=\"/page.js\"></script>";
static const char *script = "window.webkit.messageHandlers.bench.postMessage('list_servers');";

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  int is_script = strcmp(webkit_uri_scheme_request_get_path(request), "/page.js") == 0;
  const char *body = is_script ? script : page;
  GInputStream *stream = g_memory_input_stream_new_from_data(body, (gssize)strlen(body), NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(body), is_script ? "text/javascript" : "text/html");
  g_object_unref(stream);
}

static void received(WebKitUserContentManager *manager, JSCValue *value, gpointer data) {
  (void)manager; (void)value; (void)data;
  fputs("first-call\n", stderr);
  fflush(stderr);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", serve, NULL, NULL);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(received), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL));
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
