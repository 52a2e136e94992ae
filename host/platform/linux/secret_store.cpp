#include "platform/secret_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>

#include "base/text.h"
#include "platform/linux/cancel_at.h"
#include "platform/linux/glib_handle.h"

namespace ibis::platform {

namespace {

// Items are matched by their attributes only, so one written by another program under the same
// service and user is found too.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Cancels the store call when it takes too long, so a locked keyring asking for a password never
// blocks a worker for good.
class Deadline {
 public:
  explicit Deadline(std::chrono::seconds limit)
      : cancellable_(g_cancellable_new()), watchdog_(cancellable_.get(), std::chrono::steady_clock::now() + limit) {}
  GCancellable* get() const { return cancellable_.get(); }

 private:
  glib::Object<GCancellable> cancellable_;
  glib::CancelAt watchdog_;  // after the cancellable it cancels, so it stops first
};

// The store's own text, except where it would be a D-Bus message: a missing bus or Secret Service,
// and a store that did not answer, are said in the user's words.
std::string error_text(const glib::Error& error) {
  const GError* e = error.get();
  if (e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return std::string(kSecretStoreSlow);
  if (e && (e->domain == G_DBUS_ERROR || e->domain == G_IO_ERROR || e->domain == G_SPAWN_ERROR))
    return std::string(kNoSecretStore);
  return error.message_or("The secret store failed");
}

constexpr std::chrono::seconds kLimit{10};

// A password the store handed out, wiped from memory when released.
using Password = glib::Handle<gchar, &secret_password_free>;

}  // namespace

std::optional<std::string> read_secret(const std::string& service, const std::string& user) {
  Deadline deadline(kLimit);
  glib::Error err;
  const Password secret(secret_password_lookup_sync(schema(), deadline.get(), err.out(), "service",
                                                    service.c_str(), "user", user.c_str(), nullptr));
  if (!secret) return std::nullopt;
  std::string value(secret.get());
  if (!text::is_valid_utf8(value)) return std::nullopt;
  return value;
}

Result<void> check_secret_store() {
  Deadline deadline(kLimit);
  glib::Error err;
  // Opening a session talks to the Secret Service itself, not only to the bus.
  const glib::Object<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.get(), err.out()));
  if (!service) return fail(error_text(err));
  return {};
}

Result<void> store_secret(const std::string& service, const std::string& user, const std::string& label,
                          const std::string& secret) {
  Deadline deadline(kLimit);
  glib::Error err;
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 secret.c_str(), deadline.get(), err.out(), "service",
                                                 service.c_str(), "user", user.c_str(), nullptr);
  if (!ok) return fail(error_text(err));
  return {};
}

Result<void> delete_secret(const std::string& service, const std::string& user) {
  Deadline deadline(kLimit);
  glib::Error err;
  secret_password_clear_sync(schema(), deadline.get(), err.out(), "service", service.c_str(), "user",
                             user.c_str(), nullptr);
  if (err) return fail(error_text(err));
  return {};  // FALSE without an error means there was nothing to remove
}

}  // namespace ibis::platform
