#include <gio/gio.h>

#include "platform/linux/glib_handle.h"
#include "platform/opener.h"

namespace ibis::platform {

namespace {

std::string uri_of(const std::filesystem::path& path) {
  glib::String uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : std::string();
}

// The freedesktop file-manager interface selects the item in its folder; not every desktop has it.
bool show_in_file_manager(const std::string& uri) {
  glib::Error error;
  glib::Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return false;
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", uri.c_str());
  glib::Variant reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr,
      error.out()));
  return static_cast<bool>(reply);
}

}  // namespace

Result<void> open_url(const std::string& url) {
  glib::Error error;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out())) return fail(error.message_or("Cannot open " + url));
  return {};
}

Result<void> open_item(const std::filesystem::path& item, bool reveal) {
  const std::string uri = uri_of(item);
  if (uri.empty()) return fail("Cannot open " + item.string());
  if (!reveal) return open_url(uri);
  if (show_in_file_manager(uri)) return {};
  std::error_code ec;
  const auto folder = std::filesystem::is_directory(item, ec) ? item : item.parent_path();
  const std::string folder_uri = uri_of(folder);
  if (folder_uri.empty()) return fail("Cannot open " + folder.string());
  return open_url(folder_uri);
}

}  // namespace ibis::platform
