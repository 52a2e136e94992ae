#include <gio/gio.h>

#include "platform/opener.h"

namespace ibis::platform {

Result<void> open_url(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error && error->message ? error->message : "Cannot open " + url;
    if (error) g_error_free(error);
    return fail(text);
  }
  return {};
}

}  // namespace ibis::platform
