// The portal read against a private message bus (a real dbus-daemon) with a fake portal on it.
#include "platform/linux/portal.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace ibis::platform {
namespace {

using namespace std::chrono_literals;

// A private session bus for one test; the variables it touches are put back afterwards.
class PrivateBus {
 public:
  PrivateBus() {
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
  }
  ~PrivateBus() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  testing::ScopedEnv keep_address_{"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")};
  testing::ScopedEnv keep_starter_{"DBUS_STARTER_ADDRESS", std::getenv("DBUS_STARTER_ADDRESS")};
  testing::ScopedEnv keep_starter_type_{"DBUS_STARTER_BUS_TYPE", std::getenv("DBUS_STARTER_BUS_TYPE")};
  GTestDBus* bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
  std::string address_;
};

// The portal's Settings interface on its own thread and main loop.
class FakePortal {
 public:
  enum class Mode {
    Answer,      // ReadOne and Read answer with `value`
    ReadOnly,    // an old portal: only Read, with the value wrapped twice
    NotFound,    // no such setting
    Silent,      // never answers
  };

  FakePortal(const std::string& address, Mode mode, GVariant* value = nullptr)
      : mode_(mode), value_(value ? g_variant_ref_sink(value) : nullptr) {
    thread_ = std::thread([this, address] { run(address); });
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return ready_; });
  }
  ~FakePortal() {
    g_main_context_invoke(context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, loop_);
    thread_.join();
    if (value_) g_variant_unref(value_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  bool owns_name() const { return owns_name_; }
  // Every namespace/key pair asked for.
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  static constexpr char kXml[] =
      "<node><interface name='org.freedesktop.portal.Settings'>"
      "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "</interface></node>";

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakePortal*>(self_ptr);
    const char* ns = nullptr;
    const char* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &ns, &key);
    {
      std::lock_guard lock(self->mutex_);
      self->asked_.push_back(std::string(method) + " " + ns + " " + key);
    }
    const std::string name(method);
    const bool ours = std::string(ns) == "org.freedesktop.appearance" && std::string(key) == "accent-color";
    if (self->mode_ == Mode::Silent) {
      self->unanswered_.push_back(invocation);  // answered when the portal stops
      return;
    }
    if (self->mode_ == Mode::ReadOnly && name == "ReadOne") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 "No such method");
      return;
    }
    if (self->mode_ == Mode::NotFound || !ours || !self->value_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                 "Requested setting not found");
      return;
    }
    GVariant* value = name == "Read" ? g_variant_new_variant(self->value_) : self->value_;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }

  void run(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    guint registration = 0;
    if (connection && node) {
      registration = g_dbus_connection_register_object(connection, "/org/freedesktop/portal/desktop",
                                                       node->interfaces[0], &vtable, this, nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owns_name_ = result == 1;
        g_variant_unref(reply);
      }
    }
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    started_.notify_all();
    g_main_loop_run(loop_);
    for (auto* invocation : unanswered_)
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "Stopped");
    if (registration) g_dbus_connection_unregister_object(connection, registration);
    if (node) g_dbus_node_info_unref(node);
    if (connection) {
      g_dbus_connection_flush_sync(connection, nullptr, nullptr);
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context_);
  }

  const Mode mode_;
  GVariant* value_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable started_;
  bool ready_ = false;
  bool owns_name_ = false;
  std::vector<std::string> asked_;
  std::vector<GDBusMethodInvocation*> unanswered_;  // only touched on the portal's thread
};

GVariant* rgb(double r, double g, double b) { return g_variant_new("(ddd)", r, g, b); }

TEST(PortalAccent, ReadsTheAppearanceAccentColour) {
  PrivateBus bus;
  const struct {
    const char* name;
    FakePortal::Mode mode;
    GVariant* value;
    std::optional<Rgb> accent;
  } cases[] = {
      {"a colour", FakePortal::Mode::Answer, rgb(0.2, 0.5, 1.0), Rgb{0.2, 0.5, 1.0}},
      {"an old portal", FakePortal::Mode::ReadOnly, rgb(1.0, 0.0, 0.0), Rgb{1.0, 0.0, 0.0}},
      {"no accent set: passed on as given", FakePortal::Mode::Answer, rgb(-1, -1, -1), Rgb{-1, -1, -1}},
      {"a value of another type", FakePortal::Mode::Answer, g_variant_new_string("#ff0000"), std::nullopt},
      {"no such setting", FakePortal::Mode::NotFound, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    FakePortal portal(bus.address(), c.mode, c.value);
    ASSERT_TRUE(portal.owns_name()) << c.name;
    EXPECT_EQ(read_portal_accent(bus.address(), 5s), c.accent) << c.name;
    const auto asked = portal.asked();
    ASSERT_FALSE(asked.empty()) << c.name;
    EXPECT_EQ(asked.front(), "ReadOne org.freedesktop.appearance accent-color") << c.name;
  }
}

TEST(PortalAccent, APortalThatDoesNotAnswerGivesNothingAfterTheTimeOut) {
  PrivateBus bus;
  FakePortal portal(bus.address(), FakePortal::Mode::Silent);
  ASSERT_TRUE(portal.owns_name());
  EXPECT_EQ(read_portal_accent(bus.address(), 200ms), std::nullopt);
}

TEST(PortalAccent, NoPortalOrNoBusGivesNothing) {
  PrivateBus bus;
  EXPECT_EQ(read_portal_accent(bus.address(), kAccentTimeout), std::nullopt);
  EXPECT_EQ(read_accent(), std::nullopt);  // the same bus, as the session's
  testing::TempDir dir;
  EXPECT_EQ(read_portal_accent("unix:path=" + (dir / "no-bus").string(), kAccentTimeout), std::nullopt);
  EXPECT_EQ(read_portal_accent("not an address", kAccentTimeout), std::nullopt);
}

TEST(PortalAccent, SessionBusAddressNeverStartsABus) {
  testing::TempDir runtime;
  testing::ScopedEnv no_address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path().c_str());
  EXPECT_EQ(session_bus_address(), std::nullopt);  // no socket there
  {
    testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/some/where");
    EXPECT_EQ(session_bus_address(), "unix:path=/some/where");
  }
}

}  // namespace
}  // namespace ibis::platform
