#include "shell/glib_queue.h"

#include "platform/linux/glib_handle.h"

// GLib hands the source's data from the posting thread to the loop's thread under its own locks,
// which ThreadSanitizer cannot see; these mark the same hand-over for it.
#if defined(__SANITIZE_THREAD__)
#define IBIS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define IBIS_TSAN 1
#endif
#endif
#ifdef IBIS_TSAN
#include <sanitizer/tsan_interface.h>
#define IBIS_HAND_OVER(p) __tsan_release(p)
#define IBIS_TAKE_OVER(p) __tsan_acquire(p)
#else
#define IBIS_HAND_OVER(p) ((void)(p))
#define IBIS_TAKE_OVER(p) ((void)(p))
#endif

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
          IBIS_TAKE_OVER(data);
          (*static_cast<std::shared_ptr<MainQueue>*>(data))->drain_now();
          return G_SOURCE_REMOVE;
        },
        self, [](void* data) {
          IBIS_TAKE_OVER(data);
          delete static_cast<std::shared_ptr<MainQueue>*>(data);
        });
    IBIS_HAND_OVER(self);
    g_source_attach(source, owned->get());
    g_source_unref(source);
  });
}

}  // namespace ibis::shell
