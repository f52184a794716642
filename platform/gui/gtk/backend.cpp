// The desktop backend: one undecorated GTK 3 window per runtime window on X11, showing the
// face the core composes; native input is handed to the core in screen coordinates.
#include "platform/gui/runtime.h"
#include "platform/os/folders.h"

#include <algorithm>
#include <fnmatch.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

using namespace gui;
using namespace gui::core;

struct Native {
    GtkWidget* Window;
    GtkWidget* Area;
    int Number;
    Surface Face; // the face last composed, kept for the next draw
};

Native* NativeOf(WindowRecord& window) {
    return static_cast<Native*>(window.Native);
}

int NumberOf(gpointer data) {
    return GPOINTER_TO_INT(data);
}

// The last left-button press, from which a window drag starts.
struct Press {
    int X = 0, Y = 0;
    guint32 Time = GDK_CURRENT_TIME;
} LastPress;

// A move of our own where the window manager offers none (GDK's stand-in follows the
// pointer until a motion after the release, so a quick click would still move the window).
struct Drag {
    int Window = -1;
    int StartX = 0, StartY = 0; // pointer, screen
    int OriginX = 0, OriginY = 0;
} OwnDrag;

// Shows the face the core composes, as it is: an opaque image at the area's origin.
gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    WindowRecord* window = FindWindowRecord(NumberOf(data));
    if (!window) return TRUE;
    Native* native = NativeOf(*window);
    if (!native) return TRUE;
    Surface& face = native->Face;
    ComposeWindow(face, *window);
    if (!face) return TRUE;
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(face.Pixels.get()), CAIRO_FORMAT_RGB24, face.Width,
        face.Height, face.Width * 4);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_surface_destroy(image);
    return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    if (OwnDrag.Window == NumberOf(data)) {
        if (!(event->state & GDK_BUTTON1_MASK)) {
            OwnDrag.Window = -1;
        } else if (WindowRecord* window = FindWindowRecord(OwnDrag.Window)) {
            gtk_window_move(GTK_WINDOW(NativeOf(*window)->Window),
                            OwnDrag.OriginX + int(event->x_root) - OwnDrag.StartX,
                            OwnDrag.OriginY + int(event->y_root) - OwnDrag.StartY);
            return TRUE;
        }
    }
    InputMotion(NumberOf(data), Point{int(event->x_root), int(event->y_root)});
    return TRUE;
}

gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    if (event->detail != GDK_NOTIFY_INFERIOR) InputPointerLeft(NumberOf(data));
    return FALSE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->type == GDK_BUTTON_RELEASE && event->button == 1) OwnDrag.Window = -1;
    if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
    LastPress = Press{int(event->x_root), int(event->y_root), event->time};
    Point at{int(event->x_root), int(event->y_root)};
    InputMotion(NumberOf(data), at);
    InputButtonDown(NumberOf(data), at);
    return TRUE;
}

uint32_t KeyOf(guint keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return KeyA + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return KeyA + (keyval - GDK_KEY_A);
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return KeyReturn;
    case GDK_KEY_Escape:
        return KeyEscape;
    case GDK_KEY_space:
        return KeySpace;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        return KeyUp;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return KeyDown;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
        return KeyDelete;
    case GDK_KEY_KP_Add:
        return KeyAdd; // the same keysym in either Num Lock state
    case GDK_KEY_KP_Subtract:
        return KeySubtract;
    default:
        return 0;
    }
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    uint32_t key = KeyOf(event->keyval);
    if (key == 0) return FALSE;
    // The lock states go along; the core matches only Shift, Control and Alt.
    uint32_t modifiers = 0;
    if (event->state & GDK_SHIFT_MASK) modifiers |= ModShift;
    if (event->state & GDK_CONTROL_MASK) modifiers |= ModControl;
    if (event->state & GDK_MOD1_MASK) modifiers |= ModAlt;
    if (event->state & GDK_MOD2_MASK) modifiers |= ModNumLock;
    if (event->state & GDK_LOCK_MASK) modifiers |= ModCapsLock;
    InputKey(NumberOf(data), key, modifiers);
    return TRUE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    InputCloseRequest(NumberOf(data));
    return TRUE; // only a request: the program decides
}

gboolean OnState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
        InputMinimized(NumberOf(data), event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
    return FALSE;
}

gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    if (WindowRecord* window = FindWindowRecord(NumberOf(data))) {
        window->Place.X = event->x;
        window->Place.Y = event->y;
    }
    return FALSE;
}

void OnDropData(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint,
                gpointer data) {
    const guchar* bytes = gtk_selection_data_get_data(selection);
    int length = gtk_selection_data_get_length(selection);
    // The toolkit finishes the drop itself (GTK_DEST_DEFAULT_DROP).
    if (bytes && length > 0)
        InputDrop(NumberOf(data), std::string(reinterpret_cast<const char*>(bytes), length));
}

void PumpPending() {
    for (int i = 0; i < 10000 && gtk_events_pending(); ++i)
        gtk_main_iteration_do(FALSE);
}

// The boxes and file dialogs running now, innermost last; main thread.
std::vector<GtkDialog*> Modals;

// Runs the dialog unless an end request is pending; it is registered first, so a request that
// comes later finds it in Modals and closes it.
gint RunModal(GtkWidget* dialog) {
    Modals.push_back(GTK_DIALOG(dialog));
    const gint response =
        gui::EndRequested() != 0 ? GTK_RESPONSE_CANCEL : gtk_dialog_run(GTK_DIALOG(dialog));
    Modals.pop_back();
    return response;
}

std::vector<std::string> ChosenNames(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = names; item; item = item->next) {
        paths.emplace_back(static_cast<char*>(item->data));
        g_free(item->data);
    }
    g_slist_free(names);
    return paths;
}

// The chooser gives its selection in the list's order; the order the user chose the files in
// is kept by following the selection as it changes: files leave it when deselected, and
// join it at its end (several at once, as by Shift, in the list's order).
void FollowSelection(GtkFileChooser* chooser, gpointer data) {
    auto& order = *static_cast<std::vector<std::string>*>(data);
    const std::vector<std::string> now = ChosenNames(chooser);
    std::erase_if(order, [&now](const std::string& path) {
        return std::find(now.begin(), now.end(), path) == now.end();
    });
    for (const std::string& path : now)
        if (std::find(order.begin(), order.end(), path) == order.end()) order.push_back(path);
}

// fnmatch-style * and ? matching without regard to ASCII letter case.
bool PatternMatches(const std::string& pattern, const std::string& name) {
    return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

gboolean FileMatches(const GtkFileFilterInfo* info, gpointer data) {
    const auto* filter = static_cast<const FileFilter*>(data);
    const char* name = info->display_name ? info->display_name : info->filename;
    if (!name) return FALSE;
    std::string base = name;
    if (size_t slash = base.rfind('/'); slash != std::string::npos) base.erase(0, slash + 1);
    for (const std::string& pattern : filter->Patterns)
        if (PatternMatches(pattern, base)) return TRUE;
    return FALSE;
}

// The message type alone draws no icon in GTK 3, so the box gets one drawn here: a disc
// with a white cross (error) or a white "i" (information). It is also the box's window
// icon, which the taskbar shows.
constexpr int MessageIconSize = 48;

cairo_surface_t* DrawMessageIcon(bool error) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, MessageIconSize, MessageIconSize);
    cairo_t* cr = cairo_create(surface);
    const double centre = MessageIconSize / 2.0, radius = centre - 2;
    cairo_arc(cr, centre, centre, radius, 0, 2 * G_PI);
    if (error) {
        cairo_set_source_rgb(cr, 200 / 255.0, 30 / 255.0, 30 / 255.0);
    } else {
        cairo_set_source_rgb(cr, 30 / 255.0, 100 / 255.0, 200 / 255.0);
    }
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    if (error) {
        const double arm = radius * 0.45;
        cairo_set_line_width(cr, radius * 0.22);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, centre - arm, centre - arm);
        cairo_line_to(cr, centre + arm, centre + arm);
        cairo_move_to(cr, centre + arm, centre - arm);
        cairo_line_to(cr, centre - arm, centre + arm);
        cairo_stroke(cr);
    } else {
        cairo_arc(cr, centre, centre - radius * 0.45, radius * 0.13, 0, 2 * G_PI);
        cairo_fill(cr);
        const double width = radius * 0.22;
        cairo_rectangle(cr, centre - width / 2, centre - radius * 0.2, width, radius * 0.7);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return surface;
}

void AddMessageIcon(GtkWindow* dialog, bool error) {
    cairo_surface_t* surface = DrawMessageIcon(error);
    GtkWidget* image = gtk_image_new_from_surface(surface);
    // The message area sits in a horizontal box, where the icon goes before it.
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GtkWidget* row = gtk_widget_get_parent(area);
    if (GTK_IS_BOX(row)) {
        gtk_widget_set_valign(image, GTK_ALIGN_START);
        gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(row), image, 0);
        gtk_widget_show(image);
    } else {
        g_object_ref_sink(image);
        g_object_unref(image);
    }
    if (GdkPixbuf* pixbuf =
            gdk_pixbuf_get_from_surface(surface, 0, 0, MessageIconSize, MessageIconSize)) {
        gtk_window_set_icon(dialog, pixbuf);
        g_object_unref(pixbuf);
    }
    cairo_surface_destroy(surface);
}

} // namespace

namespace gui::backend {

bool Init() {
    // Hit tests use global screen coordinates, which only X11 gives.
    gdk_set_allowed_backends("x11");
    // The window class is the executable's own file name, whatever name started it (a link
    // of another name): a desktop entry finds its windows by it.
    std::string name = os::ExecutablePath();
    name.erase(0, name.rfind('/') + 1);
    const std::string replaced = " (deleted)"; // the file was replaced while it runs
    if (name.size() > replaced.size() && name.ends_with(replaced))
        name.erase(name.size() - replaced.size());
    if (!name.empty()) {
        g_set_prgname(name.c_str());
        gdk_set_program_class(name.c_str());
    }
    return gtk_init_check(nullptr, nullptr);
}

void End() {
    PumpPending();
}

Rect Screen() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return Rect{0, 0, 1920, 1080};
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    return Rect{area.x, area.y, area.width, area.height};
}

bool OpenWindow(WindowRecord& window) {
    auto* native =
        new Native{gtk_window_new(GTK_WINDOW_TOPLEVEL), gtk_drawing_area_new(), window.Number, {}};
    GtkWindow* top = GTK_WINDOW(native->Window);
    gpointer number = GINT_TO_POINTER(window.Number);
    gtk_window_set_title(top, window.Caption.c_str());
    gtk_window_set_decorated(top, !(window.Flags & WindowBorderless));
    gtk_window_set_resizable(top, FALSE);
    gtk_widget_set_size_request(native->Area, window.Place.Width, window.Place.Height);
    gtk_container_add(GTK_CONTAINER(native->Window), native->Area);
    gtk_window_move(top, window.Place.X, window.Place.Y);
    gtk_window_set_keep_above(top, window.Topmost);
    gtk_widget_add_events(native->Area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                            GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                            GDK_ENTER_NOTIFY_MASK);
    g_signal_connect(native->Area, "draw", G_CALLBACK(OnDraw), number);
    g_signal_connect(native->Area, "motion-notify-event", G_CALLBACK(OnMotion), number);
    g_signal_connect(native->Area, "leave-notify-event", G_CALLBACK(OnLeave), number);
    g_signal_connect(native->Area, "button-press-event", G_CALLBACK(OnButton), number);
    g_signal_connect(native->Area, "button-release-event", G_CALLBACK(OnButton), number);
    g_signal_connect(native->Window, "key-press-event", G_CALLBACK(OnKey), number);
    g_signal_connect(native->Window, "delete-event", G_CALLBACK(OnDelete), number);
    g_signal_connect(native->Window, "window-state-event", G_CALLBACK(OnState), number);
    g_signal_connect(native->Window, "configure-event", G_CALLBACK(OnConfigure), number);
    g_signal_connect(native->Window, "drag-data-received", G_CALLBACK(OnDropData), number);
    gtk_widget_show(native->Area);
    gtk_widget_realize(native->Window); // the native handle exists from now on
    gtk_widget_set_opacity(native->Window, window.Opacity / 255.0);
    window.Native = native;
    return true;
}

void CloseWindow(WindowRecord& window) {
    Native* native = NativeOf(window);
    if (!native) return;
    if (OwnDrag.Window == window.Number) OwnDrag.Window = -1;
    gtk_widget_destroy(native->Window);
    delete native;
    window.Native = nullptr;
    PumpPending();
}

void ShowWindow(WindowRecord& window) {
    Native* native = NativeOf(window);
    gtk_widget_show(native->Window);
    gtk_window_move(GTK_WINDOW(native->Window), window.Place.X, window.Place.Y);
    gtk_window_present_with_time(GTK_WINDOW(native->Window), gtk_get_current_event_time());
}

void MinimizeWindow(WindowRecord& window) {
    gtk_window_iconify(GTK_WINDOW(NativeOf(window)->Window));
}

void UpdateWindow(WindowRecord& window) {
    Native* native = NativeOf(window);
    gtk_window_set_keep_above(GTK_WINDOW(native->Window), window.Topmost);
    gtk_widget_set_opacity(native->Window, window.Opacity / 255.0);
    // A fade steps the opacity between sleeps, without an event wait: send it now, and let a
    // window just shown paint its face, or it would fade in empty.
    gdk_display_flush(gtk_widget_get_display(native->Window));
    if (window.Visible) PumpPending();
}

void Invalidate(WindowRecord& window, Rect client) {
    if (Native* native = NativeOf(window))
        gtk_widget_queue_draw_area(native->Area, client.X, client.Y, client.Width, client.Height);
}

void StartDrag(WindowRecord& window) {
    // Only while the button is still held, as a caption drag ends with its release.
    GtkWidget* widget = NativeOf(window)->Window;
    GdkWindow* gdk = gtk_widget_get_window(widget);
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkModifierType state = GdkModifierType(0);
    if (gdk) gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &state);
    if (!(state & GDK_BUTTON1_MASK)) return;
    if (gdk_x11_screen_supports_net_wm_hint(gtk_widget_get_screen(widget),
                                            gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"))) {
        gtk_window_begin_move_drag(GTK_WINDOW(widget), 1, LastPress.X, LastPress.Y, LastPress.Time);
        return;
    }
    OwnDrag = Drag{window.Number, LastPress.X, LastPress.Y, window.Place.X, window.Place.Y};
}

void UpdateDrop(WindowRecord& window) {
    GtkWidget* widget = NativeOf(window)->Window;
    if (window.DropEnabled) {
        static GtkTargetEntry uriList = {const_cast<gchar*>("text/uri-list"), 0, 0};
        gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_ALL, &uriList, 1,
                          GdkDragAction(GDK_ACTION_LINK | GDK_ACTION_COPY));
    } else {
        gtk_drag_dest_unset(widget);
    }
}

uintptr_t Handle(const WindowRecord& window) {
    auto* native = static_cast<const Native*>(window.Native);
    GdkWindow* gdk = native ? gtk_widget_get_window(native->Window) : nullptr;
    return gdk ? static_cast<uintptr_t>(gdk_x11_window_get_xid(gdk)) : 0;
}

Point Cursor() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return Point{0, 0};
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return Point{x, y};
}

void Pump(uint32_t ms) {
    if (ms != 0) {
        // One blocking turn of the main loop: a native event, a timeout or Wake ends it.
        guint timeout = 0;
        bool fired = false;
        if (ms != Infinite)
            timeout = g_timeout_add(
                ms,
                [](gpointer flag) -> gboolean {
                    *static_cast<bool*>(flag) = true;
                    return G_SOURCE_REMOVE;
                },
                &fired);
        gtk_main_iteration_do(TRUE);
        if (timeout && !fired) g_source_remove(timeout);
    }
    PumpPending();
}

void Wake() {
    g_main_context_wakeup(nullptr);
}

void CloseModals() {
    // Queued for whoever iterates the default context: the main thread, also inside the
    // dialogs' own loops.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer) -> gboolean {
            for (GtkDialog* dialog : Modals)
                gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

void ShowMessage(const std::string& title, const std::string& text, uint32_t style, bool) {
    GtkMessageType type = style & MessageIconError         ? GTK_MESSAGE_ERROR
                          : style & MessageIconInformation ? GTK_MESSAGE_INFO
                                                           : GTK_MESSAGE_OTHER;
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    if (type != GTK_MESSAGE_OTHER) AddMessageIcon(GTK_WINDOW(dialog), type == GTK_MESSAGE_ERROR);
    // The box has no owner window, so the taskbar is the only place to find it once another
    // window covers it.
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(dialog), FALSE);
    if (style & MessageSystemModal) gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    RunModal(dialog);
    gtk_widget_destroy(dialog);
    PumpPending();
}

std::vector<std::string> FileDialog(const std::string& title,
                                    const std::vector<FileFilter>& filters, bool multiple) {
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gchar* folder = g_get_current_dir();
    gtk_file_chooser_set_current_folder(chooser, folder);
    g_free(folder);
    for (size_t i = 0; i < filters.size(); ++i) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, filters[i].Display.c_str());
        gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, FileMatches,
                                   new FileFilter(filters[i]),
                                   [](gpointer data) { delete static_cast<FileFilter*>(data); });
        gtk_file_chooser_add_filter(chooser, filter);
        if (i == 0) gtk_file_chooser_set_filter(chooser, filter);
    }
    std::vector<std::string> order;
    g_signal_connect(chooser, "selection-changed", G_CALLBACK(FollowSelection), &order);
    std::vector<std::string> paths;
    if (RunModal(dialog) == GTK_RESPONSE_ACCEPT) {
        FollowSelection(chooser, &order); // a name typed in is chosen last
        paths = order;
    }
    gtk_widget_destroy(dialog);
    PumpPending();
    return paths;
}

} // namespace gui::backend
