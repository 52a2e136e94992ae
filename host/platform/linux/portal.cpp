#include "platform/linux/portal.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/linux/cancel_at.h"
#include "platform/linux/glib_handle.h"

namespace ibis::platform {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettings[] = "org.freedesktop.portal.Settings";

using Cancellable = glib::Object<GCancellable>;
using Variant = glib::Variant;
using Error = glib::Error;

// Closes and releases a private connection.
void close_connection(GDBusConnection* c) {
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
}
using Connection = glib::Handle<GDBusConnection, &close_connection>;

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 1, 60'000));
}

Variant call(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
             const char* method, GVariant* parameters, const char* reply_type, Clock::time_point deadline,
             GCancellable* cancellable, Error& error) {
  GVariant* reply = g_dbus_connection_call_sync(connection, destination, path, interface, method, parameters,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                                remaining_ms(deadline), cancellable, error.out());
  return Variant(reply);
}

// The colour in a Read or ReadOne reply "(v)", however deeply the portal wrapped it.
std::optional<Rgb> accent_of(GVariant* reply) {
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return std::nullopt;
  Variant value(g_variant_get_child_value(reply, 0));
  for (int depth = 0; depth < 4 && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT); ++depth)
    value.reset(g_variant_get_variant(value.get()));
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE("(ddd)"))) return std::nullopt;
  Rgb rgb;
  g_variant_get(value.get(), "(ddd)", &rgb.red, &rgb.green, &rgb.blue);
  return rgb;
}

}  // namespace

std::optional<std::string> session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      const glib::String escaped(g_dbus_address_escape_value(socket.c_str()));
      return std::string("unix:path=") + escaped.get();
    }
  }
  return std::nullopt;
}

std::optional<Rgb> read_portal_accent(const std::string& address, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Cancellable cancellable(g_cancellable_new());
  glib::CancelAt watchdog(cancellable.get(), deadline);

  // A private connection that says Hello itself, so that step too has a time-out.
  Error error;
  Connection connection(g_dbus_connection_new_for_address_sync(
      address.c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, cancellable.get(), error.out()));
  if (!connection) return std::nullopt;
  if (!call(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello",
            nullptr, "(s)", deadline, cancellable.get(), error))
    return std::nullopt;

  auto reply = call(connection.get(), kPortalName, kPortalPath, kSettings, "ReadOne",
                    g_variant_new("(ss)", "org.freedesktop.appearance", "accent-color"), "(v)", deadline,
                    cancellable.get(), error);
  // Portals before version 2 only have Read.
  if (!reply && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
    reply = call(connection.get(), kPortalName, kPortalPath, kSettings, "Read",
                 g_variant_new("(ss)", "org.freedesktop.appearance", "accent-color"), "(v)", deadline,
                 cancellable.get(), error);
  if (!reply) return std::nullopt;
  return accent_of(reply.get());
}

std::optional<Rgb> read_accent(std::chrono::milliseconds timeout) {
  const auto address = session_bus_address();
  if (!address) return std::nullopt;
  return read_portal_accent(*address, timeout);
}

}  // namespace ibis::platform
