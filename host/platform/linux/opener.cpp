#include <gio/gio.h>

#include "platform/linux/glib_handle.h"
#include "platform/opener.h"

namespace ibis::platform {

Result<void> open_url(const std::string& url) {
  glib::Error error;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out())) return fail(error.message_or("Cannot open " + url));
  return {};
}

}  // namespace ibis::platform
