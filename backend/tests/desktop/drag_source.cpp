// A second X client for the drop test: a small window titled "drag source" that offers one
// file address (text/uri-list) to whatever it is dragged onto. It reports on standard output
// each drag it begins, the windows it moves over and how it ended:
//   begin
//   over XID       (each X window the drag moved over that takes drops)
//   data           (the target asked for the address)
//   end failed=0|1
// Usage: drag_source FILE_URI
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

std::string offered_uri;
bool drag_failed = false;

GdkDragContext* active_drag = nullptr;
unsigned long last_over = 0;

// GDK forgets the destination once a drop is refused, so look at it while the drag lasts.
gboolean watch_destination(gpointer) {
  if (active_drag == nullptr) return G_SOURCE_REMOVE;
  GdkWindow* dest = gdk_drag_context_get_dest_window(active_drag);
  const unsigned long xid = dest != nullptr ? gdk_x11_window_get_xid(dest) : 0;
  if (xid != 0 && xid != last_over) {
    std::printf("over %lu\n", xid);
    std::fflush(stdout);
  }
  last_over = xid;
  return G_SOURCE_CONTINUE;
}

void drag_begun(GtkWidget*, GdkDragContext* context, gpointer) {
  drag_failed = false;
  active_drag = context;
  last_over = 0;
  std::printf("begin\n");
  std::fflush(stdout);
  g_timeout_add(20, watch_destination, nullptr);
}

void drag_ended(GtkWidget*, GdkDragContext*, gpointer) {
  active_drag = nullptr;
  std::printf("end failed=%d\n", drag_failed ? 1 : 0);
  std::fflush(stdout);
}

void offer_uri(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  gchar* uris[] = {offered_uri.data(), nullptr};
  gtk_selection_data_set_uris(data, uris);
  std::printf("data\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: drag_source FILE_URI\n");
    return 2;
  }
  offered_uri = argv[1];

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);

  static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(
      box, GDK_BUTTON1_MASK, targets, 1,
      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  g_signal_connect(box, "drag-begin", G_CALLBACK(drag_begun), nullptr);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(offer_uri), nullptr);
  g_signal_connect(
      box, "drag-failed",
      G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) -> gboolean {
        drag_failed = true;
        return FALSE;
      }),
      nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(drag_ended), nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
