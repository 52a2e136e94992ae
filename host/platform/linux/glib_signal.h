#pragma once
// The one way the host connects GLib signals: a plain function whose first parameter is the
// emitting instance and whose last is the data pointer, checked here instead of cast blindly.
#include <glib-object.h>

#include <tuple>
#include <type_traits>

namespace ibis::platform::glib {

template <class R, class... Args>
GCallback checked_callback(R (*handler)(Args...)) {
  static_assert(sizeof...(Args) >= 2, "a signal handler takes the instance first and the data last");
  using First = std::tuple_element_t<0, std::tuple<Args...>>;
  using Last = std::tuple_element_t<sizeof...(Args) - 1, std::tuple<Args...>>;
  static_assert(std::is_pointer_v<First>, "a signal handler's first parameter is the emitting instance");
  static_assert(std::is_same_v<Last, gpointer>, "a signal handler's last parameter is its data pointer");
  static_assert(std::is_void_v<R> || std::is_same_v<R, gboolean> || std::is_pointer_v<R>,
                "a signal handler returns nothing, a gboolean or a pointer");
  // GLib calls the handler through the signal's own signature; GCallback is only the carrier.
  return reinterpret_cast<GCallback>(handler);
}

// Connects `handler` to `signal` ("name" or "name::detail") of `instance`, with `data` as its last
// argument; `release`, when given, frees `data` once the connection goes. The handler's id.
template <class Instance, class R, class... Args>
gulong connect(Instance* instance, const char* signal, R (*handler)(Args...), gpointer data,
               GClosureNotify release = nullptr) {
  return g_signal_connect_data(instance, signal, checked_callback(handler), data, release, GConnectFlags{});
}

// Disconnects what connect() joined with the same handler and data.
template <class Instance, class R, class... Args>
void disconnect(Instance* instance, R (*handler)(Args...), gpointer data) {
  g_signal_handlers_disconnect_matched(instance, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_FUNC | G_SIGNAL_MATCH_DATA),
                                       0, 0, nullptr, reinterpret_cast<gpointer>(checked_callback(handler)), data);
}

}  // namespace ibis::platform::glib
