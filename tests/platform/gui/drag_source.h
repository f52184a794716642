// The tests' drag source, a plain toolkit window: it offers a list of file URIs as a file
// manager offers them. It lies at the screen's top left corner, 100 x 100 pixels.
#pragma once
#include <gtk/gtk.h>

#include <string>

namespace drag_source {

// The URIs, each ended by CR LF as a uri-list has them; lives as long as the window.
inline std::string& Offered() {
    static std::string uris;
    return uris;
}

inline void OnDragData(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                       gpointer) {
    const std::string& uris = Offered();
    gtk_selection_data_set(data, gdk_atom_intern_static_string("text/uri-list"), 8,
                           reinterpret_cast<const guchar*>(uris.data()), gint(uris.size()));
}

// The window, shown; the caller may connect more of its signals.
inline GtkWidget* Open(const std::string& uris) {
    Offered() = uris;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "source");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 100, 100);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    static GtkTargetEntry uriList = {const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(window, GDK_BUTTON1_MASK, &uriList, 1,
                        GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    g_signal_connect(window, "drag-data-get", G_CALLBACK(OnDragData), nullptr);
    gtk_widget_show_all(window);
    return window;
}

} // namespace drag_source
