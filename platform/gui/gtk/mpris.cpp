// The desktop backend's media controls: an MPRIS2 service on the session bus, through GIO's
// D-Bus. Its method calls arrive in the main loop the toolkit runs in every event wait, and
// go into the event queue as EventMediaCommand.
#include "platform/gui/media_runtime.h"

#include <cerrno>
#include <csignal>
#include <gio/gio.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace gui;

// Both interfaces are registered at this one path, MediaChanged emits its signal from it, and
// HandToRunningCopy calls the other copy there, so the serving and the calling side must agree on
// it.
constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* RootInterface = "org.mpris.MediaPlayer2";
constexpr const char* PlayerInterface = "org.mpris.MediaPlayer2.Player";
// Stands in for mpris:trackid when there is no usable track id; the entry is typed as an object
// path, so an empty string could not be sent.
constexpr const char* NoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// GIO checks incoming calls against this description before OnMethodCall runs, so argument types
// are already right there. StartMedia registers the first two interface elements; a third would
// need a longer Objects array and loop. A property added here also needs a branch in Property, or
// reading it ends in an error.
constexpr const char* Introspection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// State of the one running service, shared by the callbacks and the backend functions below. A
// null Connection means not running, and zero in Owner or Objects means nothing to release, which
// lets StopMedia clean up after a start that got only part of the way.
struct Service {
    GDBusConnection* Connection = nullptr;
    GDBusNodeInfo* Node = nullptr;
    guint Objects[2] = {0, 0};
    guint Owner = 0;
    bool Instance = false; // the plain name was taken: owning the per-process one
} Bus;

// GVariant takes UTF-8 only; texts from file tags may hold anything.
GVariant* Text(const std::string& text) {
    // Invalid bytes become replacement characters, so a badly encoded tag still yields a value.
    // The variant copies the string, hence the free right after; the result is a floating
    // reference that the builder or GIO takes over.
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    GVariant* value = g_variant_new_string(valid);
    g_free(valid);
    return value;
}

const char* StatusText(MediaStatus status) {
    switch (status) {
    case MediaStatus::Playing:
        return "Playing";
    case MediaStatus::Paused:
        return "Paused";
    default:
        return "Stopped";
    }
}

// Builds the whole dictionary anew on each call. It holds a track id in every case; the other
// entries appear only when known, so a track with an empty Id gives a dictionary with the NoTrack
// entry alone.
GVariant* Metadata() {
    const MediaTrack& track = core::Media().Track;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // g_variant_new_object_path demands a well-formed path, so the id is tested first. An id that
    // is not a path counts as no track at all, and title, album, length and art are then left out
    // too.
    const bool known = !track.Id.empty() && g_variant_is_object_path(track.Id.c_str());
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid",
                          g_variant_new_object_path(known ? track.Id.c_str() : NoTrack));
    if (known) {
        g_variant_builder_add(&builder, "{sv}", "xesam:title", Text(track.Title));
        if (!track.Album.empty())
            g_variant_builder_add(&builder, "{sv}", "xesam:album", Text(track.Album));
        if (track.LengthMicroseconds > 0)
            g_variant_builder_add(&builder, "{sv}", "mpris:length",
                                  g_variant_new_int64(track.LengthMicroseconds));
        // The conversion gives null for a path that is not absolute; the art entry is then left
        // out and the rest of the metadata still goes out.
        if (!track.ArtPath.empty())
            if (gchar* uri = g_filename_to_uri(track.ArtPath.c_str(), nullptr, nullptr)) {
                g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", Text(uri));
                g_free(uri);
            }
    }
    return g_variant_builder_end(&builder);
}

// The one source of property values, for reads by clients as well as for the signal in
// MediaChanged, so the two cannot disagree. Any interface other than the root one is treated as
// the player. Null means an unknown name; otherwise the caller gets a floating value.
GVariant* Property(const std::string& interface, const std::string& name) {
    const core::MediaState& media = core::Media();
    if (interface == RootInterface) {
        if (name == "CanQuit" || name == "CanRaise") return g_variant_new_boolean(TRUE);
        if (name == "HasTrackList") return g_variant_new_boolean(FALSE);
        if (name == "Identity") return Text(media.Identity.DisplayName);
        if (name == "DesktopEntry") return Text(media.Identity.DesktopEntry);
        // An empty type list means the program opens no files: the scheme list is then empty as
        // well, and OnMethodCall refuses OpenUri.
        const std::vector<std::string>& types = media.Identity.MimeTypes;
        if (name == "SupportedUriSchemes") {
            const char* file[] = {"file"};
            // The explicit length is needed because the array has no terminating null; length 0
            // gives an empty list of strings.
            return g_variant_new_strv(file, types.empty() ? 0 : 1);
        }
        if (name == "SupportedMimeTypes") {
            GVariantBuilder list;
            g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
            for (const std::string& type : types)
                g_variant_builder_add_value(&list, Text(type));
            return g_variant_builder_end(&list);
        }
        return nullptr;
    }
    if (name == "PlaybackStatus") return g_variant_new_string(StatusText(media.Status));
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate" || name == "Volume")
        return g_variant_new_double(1.0);
    if (name == "Metadata") return Metadata();
    // Read afresh at each request. MediaChanged does not announce it, so a client that wants the
    // current position has to ask.
    if (name == "Position") return g_variant_new_int64(media.Position);
    if (name == "CanGoNext") return g_variant_new_boolean(media.Abilities.CanGoNext);
    if (name == "CanPlay") return g_variant_new_boolean(media.Abilities.CanPlay);
    if (name == "CanPause") return g_variant_new_boolean(media.Abilities.CanPause);
    if (name == "CanGoPrevious" || name == "CanSeek") return g_variant_new_boolean(FALSE);
    if (name == "CanControl") return g_variant_new_boolean(TRUE);
    return nullptr;
}

GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                        const gchar* name, GError** error, gpointer) {
    GVariant* value = Property(interface, name);
    // GIO expects an error to be set whenever a getter returns null.
    if (!value)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
}

// Serves both interfaces without looking at which one was called, which works because no method
// name occurs in both. Each path must answer the invocation exactly once, or the caller waits
// until its timeout. The answer comes right after the command is passed on, so it does not mean
// that the command has been carried out.
void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    struct Named {
        const char* Method;
        MediaCommand Command;
    };
    static const Named commands[] = {
        {"Raise", MediaRaise}, {"Quit", MediaQuit},           {"Next", MediaNext},
        {"Pause", MediaPause}, {"PlayPause", MediaPlayPause}, {"Stop", MediaStop},
        {"Play", MediaPlay},
    };
    const std::string name = method;
    for (const Named& c : commands)
        if (name == c.Method) {
            core::InputMediaCommand(c.Command);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
    if (name == "OpenUri") {
        const gchar* uri = nullptr;
        // The & borrows the string from parameters instead of copying it, so uri must not be freed
        // or kept beyond this call.
        g_variant_get(parameters, "(&s)", &uri);
        if (core::Media().Identity.MimeTypes.empty()) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_NOT_SUPPORTED, "opens no files");
        } else if (!core::InputMediaOpen(uri)) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_INVALID_ARGS,
                                                  "not a file:// URI of this machine: %s", uri);
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        return;
    }
    // Previous, Seek and SetPosition: not offered (CanGoPrevious and CanSeek are false), and so
    // without effect.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The empty setter slot fits the introspection data, where each property is read-only.
const GDBusInterfaceVTable Table = {OnMethodCall, OnGetProperty, nullptr, {}};

void OnNameLost(GDBusConnection* connection, const gchar*, gpointer);

void Own(const std::string& name) {
    // Without queueing, a name that is already taken is reported to OnNameLost instead of being
    // waited for; that is what starts the fallback to the per-process name. The outcome arrives
    // later through the main loop, not from this call.
    Bus.Owner = g_bus_own_name_on_connection(Bus.Connection, name.c_str(),
                                             G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
                                             OnNameLost, nullptr, nullptr);
}

void OnNameLost(GDBusConnection* connection, const gchar*, gpointer) {
    // Another program holds the name: a second one is told apart by its process.
    if (!connection || Bus.Instance || !Bus.Connection) return;
    // Set before the second attempt, so that losing the per-process name too ends here instead of
    // looping.
    Bus.Instance = true;
    // The old request keeps its id even after the name is lost, and Own overwrites Bus.Owner, so
    // it must be given up first. For the name "player" in process 4321 the new one is
    // org.mpris.MediaPlayer2.player.instance4321, the same form that HandToRunningCopy looks for.
    g_bus_unown_name(Bus.Owner);
    Own(std::string("org.mpris.MediaPlayer2.") + core::Media().Identity.Name + ".instance" +
        std::to_string(getpid()));
}

// Without an address in the environment or the desktop's usual socket there is no session
// bus; asking GIO anyway could start a bus of its own that outlives the program.
bool SessionBusAround() {
    // A non-empty address is enough; whether a bus answers there shows only when connecting.
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    const bool there = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    return there;
}

} // namespace

namespace gui::backend {

// False leaves Bus empty, and the program runs on without media controls. True means that the
// objects are registered and the name has been asked for, not yet that it is owned.
bool StartMedia() {
    const std::string& name = core::Media().Identity.Name;
    if (name.empty() || !SessionBusAround()) return false;
    const std::string busName = "org.mpris.MediaPlayer2." + name;
    // Owning a name requires a valid one; an Identity.Name such as "my player", with its space,
    // stops here.
    if (!g_dbus_is_name(busName.c_str())) return false;
    Bus.Connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!Bus.Connection) return false;
    Bus.Node = g_dbus_node_info_new_for_xml(Introspection, nullptr);
    for (int i = 0; i < 2 && Bus.Node; ++i)
        Bus.Objects[i] = g_dbus_connection_register_object(
            Bus.Connection, ObjectPath, Bus.Node->interfaces[i], &Table, nullptr, nullptr, nullptr);
    // If the XML did not parse, the loop above ran no round and both ids are still 0. StopMedia
    // copes with any mix of finished and unfinished steps.
    if (!Bus.Node || !Bus.Objects[0] || !Bus.Objects[1]) {
        StopMedia();
        return false;
    }
    Bus.Instance = false;
    // The name comes last, so that a client that sees it appear finds the objects already in
    // place.
    Own(busName);
    return true;
}

// The bits in changes may be combined and go out as one signal. Does nothing while the service is
// not running, so callers need not check.
void MediaChanged(uint32_t changes) {
    if (!Bus.Connection) return;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    if (changes & MediaChangedStatus)
        g_variant_builder_add(&changed, "{sv}", "PlaybackStatus",
                              Property(PlayerInterface, "PlaybackStatus"));
    if (changes & MediaChangedTrack)
        g_variant_builder_add(&changed, "{sv}", "Metadata", Property(PlayerInterface, "Metadata"));
    if (changes & MediaChangedAbilities)
        for (const char* name : {"CanPlay", "CanPause", "CanGoNext"})
            g_variant_builder_add(&changed, "{sv}", name, Property(PlayerInterface, name));
    // The new values travel in the signal itself, so the list of invalidated names stays empty.
    // Building the tuple consumes the builder, and emitting consumes the tuple; neither is freed
    // here.
    g_dbus_connection_emit_signal(
        Bus.Connection, nullptr, ObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}@as)", PlayerInterface, &changed, g_variant_new_strv(nullptr, 0)),
        nullptr);
}

// The order matters: the name goes first, so that clients stop calling, then the objects, which
// need the connection to be unregistered, and the connection last.
void StopMedia() {
    if (Bus.Owner) g_bus_unown_name(Bus.Owner);
    for (guint& object : Bus.Objects)
        if (object) {
            g_dbus_connection_unregister_object(Bus.Connection, object);
            object = 0;
        }
    if (Bus.Node) g_dbus_node_info_unref(Bus.Node);
    if (Bus.Connection) {
        // Waits until queued messages are written out, as the program may end right after this.
        g_dbus_connection_flush_sync(Bus.Connection, nullptr, nullptr);
        g_object_unref(Bus.Connection);
    }
    // Back to the defaults, so a second call finds nothing to release and MediaChanged and
    // OnNameLost return early.
    Bus = Service{};
}

} // namespace gui::backend

namespace {

// Applies to each single call, not to a whole handover.
constexpr int CallTimeout = 5000; // ms: a copy that does not answer by then is not waited for

// The process that owns a bus name, or 0 when nobody does.
int64_t NameOwnerProcess(GDBusConnection* connection, const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, CallTimeout, nullptr, nullptr);
    // The bus answers with an error when nobody owns the name, which arrives here as null, as does
    // a timeout.
    if (!reply) return 0;
    guint32 process = 0;
    g_variant_get(reply, "(u)", &process);
    g_variant_unref(reply);
    return process;
}

// True when the call was answered without an error in time; the content of the answer is dropped.
// A floating parameters value is consumed, and null stands for no arguments.
bool Call(GDBusConnection* connection, const std::string& bus, const char* interface,
          const char* method, GVariant* parameters) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection, bus.c_str(), ObjectPath, interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, CallTimeout, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

} // namespace

namespace gui {

// The calling side, run by a second copy; it does not use Bus. True means that the running copy
// answered Raise; files that could not be passed on do not change the result.
bool HandToRunningCopy(const std::string& name, int64_t processId,
                       const std::vector<std::string>& files, uint32_t waitMs) {
    // A processId of 0 would match NameOwnerProcess's answer for an unowned name, and kill below
    // would take 0 or a negative number as a process group.
    if (name.empty() || processId <= 0 || !SessionBusAround()) return false;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!connection) return false;
    // The copy owns the plain name, or its own when another program held the plain one; the
    // owner's process tells which is that copy's.
    const std::string plain = "org.mpris.MediaPlayer2." + name;
    const std::string names[] = {plain, plain + ".instance" + std::to_string(processId)};
    std::string bus;
    // The monotonic clock counts microseconds, so 3000 ms adds 3000000. Widening before the
    // multiplication matters: 5000000 ms times 1000 no longer fits 32 bits.
    const gint64 deadline = g_get_monotonic_time() + gint64(waitMs) * 1000;
    for (;;) {
        for (const std::string& candidate : names)
            if (NameOwnerProcess(connection, candidate) == processId) bus = candidate;
        // A copy that ended (two started at once end both) is not waited for.
        const bool gone = kill(pid_t(processId), 0) != 0 && errno == ESRCH;
        // Tested after the lookup, so even a waitMs of 0 gets one full attempt.
        if (!bus.empty() || gone || g_get_monotonic_time() >= deadline) break;
        g_usleep(100 * 1000);
    }
    // Raise doubles as the test that the copy responds; if it fails, no file is sent.
    bool handed = !bus.empty() && Call(connection, bus, RootInterface, "Raise", nullptr);
    for (size_t i = 0; handed && i < files.size(); ++i) {
        // Null for a relative path; that file is skipped and the rest still go, in the order
        // given. g_free accepts the null.
        gchar* uri = g_filename_to_uri(files[i].c_str(), nullptr, nullptr);
        if (uri) Call(connection, bus, PlayerInterface, "OpenUri", g_variant_new("(s)", uri));
        g_free(uri);
    }
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return handed;
}

} // namespace gui
