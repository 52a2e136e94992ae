#include "shell/glib_queue.h"

#include "platform/linux/glib_handle.h"

namespace ibis::shell {

std::shared_ptr<MainQueue> glib_main_queue(MainQueue::Drain drain, GMainContext* context) {
  auto owned = std::make_shared<platform::glib::Handle<GMainContext, &g_main_context_unref>>(
      context ? g_main_context_ref(context) : nullptr);
  return MainQueue::create(std::move(drain), [owned](const std::shared_ptr<MainQueue>& queue) {
    // The source keeps the queue alive until it has run.
    auto* self = new std::shared_ptr<MainQueue>(queue);
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](void* data) -> gboolean {
          (*static_cast<std::shared_ptr<MainQueue>*>(data))->drain_now();
          return G_SOURCE_REMOVE;
        },
        self, [](void* data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); });
    g_source_attach(source, owned->get());
    g_source_unref(source);
  });
}

}  // namespace ibis::shell
