// The tests' drag source as a program of its own: it offers the paths of its arguments as
// one drag of file URIs (its window is titled "source"), says "delivered" when a drop target
// has taken the list, and ends after the drag that delivered it.
//   desktop_drag_source <path>...
#include "tests/platform/gui/drag_source.h"

#include <cstdio>
#include <string>

namespace {

bool Delivered = false;

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void OnDelivered(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer) {
    Delivered = true;
    Say("delivered");
}

void OnDragEnd(GtkWidget*, GdkDragContext*, gpointer) {
    if (Delivered) gtk_main_quit();
}

} // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv) || argc < 2) return 2;
    std::string uris;
    for (int i = 1; i < argc; ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        if (uri == nullptr) return 2;
        uris += std::string(uri) + "\r\n";
        g_free(uri);
    }
    GtkWidget* window = drag_source::Open(uris);
    // After the list's own handler: the target asked for the data and got it.
    g_signal_connect_after(window, "drag-data-get", G_CALLBACK(OnDelivered), nullptr);
    g_signal_connect(window, "drag-end", G_CALLBACK(OnDragEnd), nullptr);
    gtk_main();
    return 0;
}
