// The window: GTK 3 with one WebKitGTK web view that shows the embedded UI through ibis://app/,
// the native transport (a script message handler with reply for calls, pushed envelopes for
// channels and events) and the shell table of window operations. Everything that touches GTK or
// WebKit runs on the main thread; workers only post plain data to the main queue.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "app_version.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "platform/environment.h"
#include "platform/linux/glib_handle.h"
#include "platform/linux/glib_signal.h"
#include "shell/assets.h"
#include "shell/envelope.h"
#include "shell/glib_queue.h"
#include "shell/missing_webview.h"
#include "shell/security.h"
#include "shell/shell.h"
#include "shell/shell_ops.h"
#include "shell/transport.h"
#include "shell/web_view_memory.h"

namespace ibis::shell {

namespace {

constexpr int kWidth = 1360;
constexpr int kHeight = 860;
constexpr int kMinWidth = 960;
constexpr int kMinHeight = 600;
constexpr const char* kScheme = "ibis";
constexpr const char* kStartPage = "ibis://app/index.html";
constexpr const char* kHandler = "ibis";
constexpr const char* kIdentifier = "vev.ozirudi.dad";
constexpr GdkRGBA kBackground = {0x14 / 255.0, 0x14 / 255.0, 0x15 / 255.0, 1.0};

namespace glib = platform::glib;
using ScriptReply = glib::Handle<WebKitScriptMessageReply, &webkit_script_message_reply_unref>;
using Event = glib::Handle<GdkEvent, &gdk_event_free>;
using PressureSettings = glib::Handle<WebKitMemoryPressureSettings, &webkit_memory_pressure_settings_free>;
using ApplicationInfo = glib::Handle<WebKitApplicationInfo, &webkit_application_info_unref>;
using StringList = glib::Handle<gchar*, &g_strfreev>;

PressureSettings pressure_settings(unsigned limit_mb) {
  PressureSettings settings(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(settings.get(), limit_mb);
  webkit_memory_pressure_settings_set_poll_interval(settings.get(), kMemoryPollInterval);
  return settings;
}

// A call waiting for its reply. Held by the main thread only.
struct PendingCall {
  ScriptReply reply;
  glib::Object<JSCContext> context;
  std::uint64_t generation = 0;
};

class Window final : public ShellHost {
 public:
  Window(bridge::Bridge& bridge, Services& services, const WindowOptions& options)
      : bridge_(bridge), services_(services), options_(options) {}
  ~Window() override;

  int run();

  // The shell table's window operations.
  void minimize() override { gtk_window_iconify(GTK_WINDOW(window_)); }
  void toggle_maximize() override {
    if (maximized_) gtk_window_unmaximize(GTK_WINDOW(window_));
    else gtk_window_maximize(GTK_WINDOW(window_));
  }
  void close() override {
    if (window_) gtk_window_close(GTK_WINDOW(window_));
  }
  bool is_maximized() const override { return maximized_; }
  void set_decorated(bool decorated) override { gtk_window_set_decorated(GTK_WINDOW(window_), decorated ? TRUE : FALSE); }
  Result<void> start_drag() override;
  void pick_folder(const std::string& title, ShellDone done) override;
  Result<void> open(const std::string& target) override { return services_.open_url(target); }

 private:
  // Set-up.
  WebKitWebContext* make_context();
  void make_window();
  void install_services();

  // Native transport.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  void answer(std::uint64_t call_id, const std::string& text);
  void drain(std::vector<QueueItem>& items);
  void deliver_batch(const std::string& batch);
  void answer_waiting_replies();
  void start_delivery();
  static void on_delivered(GObject* view, GAsyncResult* result, gpointer self);
  void push_event(std::string_view name, std::string json);

  // Signals.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                    guint, guint, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

  void deliver_drop();
  void fail_start();

  bridge::Bridge& bridge_;
  Services& services_;
  WindowOptions options_;

  std::shared_ptr<MainQueue> queue_;
  glib::Object<WebKitWebContext> context_;
  glib::Object<WebKitUserContentManager> content_;
  GtkWidget* window_ = nullptr;  // owned by GTK until destroyed
  WebKitWebView* view_ = nullptr;  // child of window_

  std::uint64_t generation_ = 1;
  std::uint64_t next_call_ = 1;
  std::map<std::uint64_t, PendingCall> pending_;
  // One batch of envelopes at a time is with the page, until its __ibisDeliver has settled; what
  // arrives meanwhile waits here as one batch. Both stay counted in the queue's backlog, so a
  // terminal's reader waits while the page catches up.
  glib::Object<GCancellable> deliveries_;
  bool delivering_ = false;
  std::size_t in_flight_ = 0;
  std::string waiting_;  // a JSON array of envelopes for the current page, or empty
  // Replies posted after the waiting envelopes: a reply reaches the page after its channel's messages.
  std::vector<QueueItem> replies_;
  bool loaded_ = false;
  bool start_failed_ = false;
  bool maximized_ = false;
  int width_ = 0;
  int height_ = 0;
  Event last_press_;
  GdkDragContext* drag_context_ = nullptr;  // not owned: compared only
  std::vector<std::string> drag_paths_;
  bool drop_waiting_ = false;
  int exit_code_ = 0;
};

Window::~Window() {
  if (deliveries_) g_cancellable_cancel(deliveries_.get());
  if (queue_) queue_->close();
}

WebKitWebContext* Window::make_context() {
  // The profile (local storage with the UI's settings) lives under the user's data folder.
  glib::String base(g_build_filename(g_get_user_data_dir(), kIdentifier, nullptr));
  glib::String cache(g_build_filename(base.get(), "cache", nullptr));
  glib::Object<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
      webkit_website_data_manager_new("base-data-directory", base.get(), "base-cache-directory", cache.get(), nullptr)));
  // The web and network processes release caches (and the page's garbage) under a limit instead
  // of when the whole machine runs short; a single page needs no memory cache between pages.
  webkit_website_data_manager_set_memory_pressure_settings(pressure_settings(kNetworkProcessMemoryLimit).get());
  const PressureSettings web = pressure_settings(kWebProcessMemoryLimit);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                                  "memory-pressure-settings", web.get(), nullptr));
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, &Window::on_scheme_request, this, nullptr);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    glib::connect(context, "automation-started", &Window::on_automation_started, this);
  }
  return context;
}

void Window::make_window() {
  glib::Object<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), "window, .background { background-color: #141415; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, "main");
  gtk_window_set_role(GTK_WINDOW(window_), "main");
  gtk_window_set_title(GTK_WINDOW(window_), "Ibis Git");
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);

  content_.reset(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kHandler, nullptr);
  glib::connect(content_.get(), "script-message-with-reply-received::ibis", &Window::on_script_message, this);

  glib::Object<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  webkit_settings_set_enable_developer_extras(settings.get(), options_.automation);
  // Without a GPU WebKit would composite on software GL: about 90 MB more in the web process and
  // more CPU per scrolled frame than painting directly (bench/README.md). The variable overrides.
  if (compositing_off(platform::environment_variable(std::string(kCompositingVariable)), has_render_node("/dev/dri")))
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                       content_.get(), "settings", settings.get(), "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  webkit_web_view_set_background_color(view_, &kBackground);

  glib::connect(view_, "decide-policy", &Window::on_decide_policy, this);
  glib::connect(view_, "load-changed", &Window::on_load_changed, this);
  glib::connect(view_, "web-process-terminated", &Window::on_web_process_terminated, this);
  glib::connect(view_, "button-press-event", &Window::on_button_press, this);
  glib::connect(view_, "button-release-event", &Window::on_button_release, this);
  glib::connect(view_, "drag-data-received", &Window::on_drag_data_received, this);
  glib::connect(view_, "drag-drop", &Window::on_drag_drop, this);
  glib::connect(view_, "close", &Window::on_view_close, this);
  glib::connect(window_, "window-state-event", &Window::on_window_state, this);
  glib::connect(window_, "configure-event", &Window::on_configure, this);
  glib::connect(window_, "focus-in-event", &Window::on_focus_in, this);
  glib::connect(window_, "focus-out-event", &Window::on_focus_out, this);
  glib::connect(window_, "destroy", &Window::on_destroy, this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
}

void Window::install_services() {
  std::weak_ptr<MainQueue> queue = queue_;
  // Commands call these from any thread; the work happens on the main thread, and not at all once
  // the window has gone (the queue then runs nothing).
  services_.focus_window = [queue, this] {
    if (auto q = queue.lock()) q->post(run_on_main([this] {
        if (window_) gtk_window_present(GTK_WINDOW(window_));
      }));
  };
  services_.request_exit = [queue, this] {
    if (auto q = queue.lock()) q->post(run_on_main([this] {
        if (window_) gtk_window_close(GTK_WINDOW(window_));
      }));
  };
}

int Window::run() {
  if (!gtk_init_check(nullptr, nullptr)) return report_missing_webview(false, services_.open_url);
  g_set_prgname(kIdentifier);
  g_set_application_name("Ibis Git");
  // The installed icon of the same name (packaging/); nothing happens when it is not installed.
  gtk_window_set_default_icon_name(kIdentifier);

  deliveries_.reset(g_cancellable_new());
  queue_ = glib_main_queue([this](std::vector<QueueItem>& items) { drain(items); });
  install_services();
  context_.reset(make_context());
  make_window();
  webkit_web_view_load_uri(view_, kStartPage);
  gtk_widget_show_all(window_);
  gtk_main();

  queue_->close();
  if (start_failed_) {
    exit_code_ = report_missing_webview(true, services_.open_url);
  }
  return exit_code_;
}

// ---- native transport ----

gboolean Window::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
  auto* w = static_cast<Window*>(self);
  const std::uint64_t id = w->next_call_++;
  w->pending_[id] = PendingCall{ScriptReply(webkit_script_message_reply_ref(reply)),
                                glib::ref(jsc_value_get_context(value)), w->generation_};
  if (!jsc_value_is_string(value)) {
    w->answer(id, reply_text(fail("The request is not a JSON text"), "{}"));
    return TRUE;
  }
  glib::String text(jsc_value_to_string(value));
  auto request = parse_page_request(text ? text.get() : "");
  if (!request) {
    w->answer(id, reply_text(request.failure(), "{}"));
    return TRUE;
  }
  if (request->shell) {
    run_shell_op(request->name, *request->args, Mode::Window, *w,
                 [w, id](Result<std::string> result) { w->answer(id, reply_text(result, "{}")); });
  } else {
    route_call(w->bridge_, w->queue_, w->generation_, id, request->name, *request->args);
  }
  return TRUE;
}

void Window::answer(std::uint64_t call_id, const std::string& text) {
  const auto it = pending_.find(call_id);
  if (it == pending_.end()) return;
  PendingCall call = std::move(it->second);
  pending_.erase(it);
  // A page that has gone (reloaded) gets nothing.
  if (call.generation == generation_) {
    glib::Bytes bytes(g_bytes_new(text.data(), text.size()));
    glib::Object<JSCValue> value(jsc_value_new_string_from_bytes(call.context.get(), bytes.get()));
    webkit_script_message_reply_return_value(call.reply.get(), value.get());
  }
}

void Window::drain(std::vector<QueueItem>& items) {
  drain_in_order(items, {[this](std::uint64_t page, const std::string& batch) {
                           // Envelopes for a page that has gone (reloaded) are dropped.
                           if (page == generation_) deliver_batch(batch);
                         },
                         [this](QueueItem& reply) {
                           if (waiting_.empty()) answer(reply.key, reply_text(reply));
                           else replies_.push_back(std::move(reply));
                         }});
}

void Window::answer_waiting_replies() {
  std::vector<QueueItem> replies;
  replies.swap(replies_);
  for (auto& reply : replies) answer(reply.key, reply_text(reply));
}

void Window::deliver_batch(const std::string& batch) {
  if (!view_) return;
  const std::size_t before = waiting_.size();
  if (waiting_.empty()) {
    waiting_ = batch;
  } else {
    // [a,b] and [c] make [a,b,c].
    waiting_.back() = ',';
    waiting_.append(batch, 1);
  }
  // Held as it stands in waiting_ (a merge is a byte shorter than its parts), so what is released
  // later is exactly what was held and the backlog never creeps up.
  queue_->hold(waiting_.size() - before);
  if (!delivering_) start_delivery();
}

void Window::start_delivery() {
  if (waiting_.empty() || !view_) return;
  delivering_ = true;
  in_flight_ = waiting_.size();
  // The page's __ibisDeliver answers with a promise while a consumer (a terminal) works through
  // what it got; the next batch goes once it has settled.
  const std::string body = deliver_script(waiting_);
  waiting_.clear();
  webkit_web_view_call_async_javascript_function(view_, body.data(), static_cast<gssize>(body.size()), nullptr,
                                                 nullptr, nullptr, deliveries_.get(), &Window::on_delivered, this);
  answer_waiting_replies();
}

void Window::on_delivered(GObject* view, GAsyncResult* result, gpointer self) {
  glib::Error error;
  glib::Object<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
  // Cancelled: the window is going away and `self` with it.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  // A script error or a page that went away counts as delivered as well: nothing waits for it.
  auto* w = static_cast<Window*>(self);
  w->delivering_ = false;
  w->queue_->release(w->in_flight_);
  w->in_flight_ = 0;
  w->start_delivery();
}

void Window::push_event(std::string_view name, std::string json) {
  if (queue_) queue_->post(deliver(generation_, event_envelope(name, json)));
}

// ---- shell table ----

Result<void> Window::start_drag() {
  // The page asks from its mousedown handler; the press that started it is the last one GTK saw.
  // Once the button is up again (a quick click) there is nothing to drag.
  if (!last_press_) return fail("No mouse button is pressed");
  const GdkEventButton& press = last_press_.get()->button;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), press.time);
  return {};
}

void Window::pick_folder(const std::string& title, ShellDone done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window_),
                                                              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // The chooser owns itself until it has answered; the answer goes with the signal's data.
  auto* pending = new ShellDone(std::move(done));
  glib::connect(
      chooser, "response",
      +[](GtkNativeDialog* dialog, gint response, gpointer data) {
        // The chooser's reference on itself, let go once it has answered.
        const glib::Object<GtkNativeDialog> answered(dialog);
        std::string result = "null";
        if (response == GTK_RESPONSE_ACCEPT) {
          glib::String path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
          if (path) result = text::json_string(path.get());
        }
        (*static_cast<ShellDone*>(data))(result);
      },
      pending, +[](gpointer data, GClosure*) { delete static_cast<ShellDone*>(data); });
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// ---- signals ----

void Window::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const EmbeddedFile* file = uri && navigation_allowed(uri) ? find_embedded(webkit_uri_scheme_request_get_path(request))
                                                           : nullptr;
  if (!file) {
    glib::Error error;
    *error.out() = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The bytes are static: the stream reads them in place.
  glib::Object<GInputStream> stream(
      g_memory_input_stream_new_from_data(file->data.data(), static_cast<gssize>(file->data.size()), nullptr));
  glib::Object<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(file->data.size())));
  // WebKit takes the bare MIME type here (a "; charset" would make it an unknown type and the
  // stylesheet would be dropped); the full value goes into the headers.
  const std::string mime(file->mime);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.substr(0, mime.find(';')).c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", window_csp().c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && navigation_allowed(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    // The page opens outside addresses through the opener, never by navigating.
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void Window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    // A new page: whatever was meant for the old one is dropped.
    ++w->generation_;
    w->queue_->release(w->waiting_.size());
    w->waiting_.clear();
    w->answer_waiting_replies();  // dropped: they were for the old page
  } else if (event == WEBKIT_LOAD_FINISHED) {
    w->loaded_ = true;
  }
}

void Window::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (!w->loaded_) w->fail_start();
}

void Window::fail_start() {
  start_failed_ = true;
  if (window_) gtk_widget_destroy(window_);
}

gboolean Window::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (event->type == GDK_BUTTON_PRESS) w->last_press_.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
  return FALSE;
}

gboolean Window::on_button_release(GtkWidget*, GdkEventButton*, gpointer self) {
  static_cast<Window*>(self)->last_press_.reset();
  return FALSE;
}

gboolean Window::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<Window*>(self);
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  const bool minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  const bool fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  w->maximized_ = maximized;
  JsonWriter json;
  json.begin_object()
      .key("maximized")
      .boolean(maximized)
      .key("minimized")
      .boolean(minimized)
      .key("fullscreen")
      .boolean(fullscreen)
      .end_object();
  w->push_event("state", json.take());
  return FALSE;
}

gboolean Window::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (event->width != w->width_ || event->height != w->height_) {
    w->width_ = event->width;
    w->height_ = event->height;
    JsonWriter json;
    json.begin_object().key("width").number(event->width).key("height").number(event->height).end_object();
    w->push_event("resize", json.take());
  }
  return FALSE;
}

gboolean Window::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<Window*>(self)->push_event("focus", "true");
  return FALSE;
}

gboolean Window::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<Window*>(self)->push_event("focus", "false");
  return FALSE;
}

// The page's own drop event carries no paths; GTK's does. WebKit asks for the data while the drag
// moves over it, so the paths are kept and handed over when the drop happens.
void Window::on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                   guint, gpointer self) {
  auto* w = static_cast<Window*>(self);
  std::vector<std::string> uris;
  if (const StringList list{gtk_selection_data_get_uris(data)}) {
    for (gchar** u = list.get(); *u; ++u) uris.emplace_back(*u);
  }
  w->drag_context_ = context;
  w->drag_paths_ = paths_from_uris(uris);
  if (w->drop_waiting_) w->deliver_drop();
}

gboolean Window::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (w->drag_context_ == context && !w->drag_paths_.empty()) w->deliver_drop();
  else w->drop_waiting_ = true;
  return FALSE;  // WebKit finishes the drag; its navigation to the file is refused
}

void Window::deliver_drop() {
  drop_waiting_ = false;
  if (drag_paths_.empty()) return;
  JsonWriter json;
  json.string_array(drag_paths_);
  push_event("drop", json.take());
  drag_paths_.clear();
  drag_context_ = nullptr;
}

void Window::on_view_close(WebKitWebView*, gpointer self) {
  auto* w = static_cast<Window*>(self);
  if (w->window_) gtk_widget_destroy(w->window_);
}

void Window::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<Window*>(self);
  g_cancellable_cancel(w->deliveries_.get());
  w->window_ = nullptr;
  w->view_ = nullptr;
  gtk_main_quit();
}

void Window::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  const ApplicationInfo info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "Ibis Git");
  webkit_application_info_set_version(info.get(), kAppVersionNumbers.major, kAppVersionNumbers.minor,
                                      kAppVersionNumbers.patch);
  webkit_automation_session_set_application_info(session, info.get());
  glib::connect(session, "create-web-view", &Window::on_create_web_view, self);
}

WebKitWebView* Window::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<Window*>(self)->view_;
}

}  // namespace

int run_window(bridge::Bridge& bridge, Services& services, const WindowOptions& options) {
  Window window(bridge, services, options);
  return window.run();
}

}  // namespace ibis::shell
