// Browser mode: the embedded UI and the commands over loopback HTTP, channel messages over one
// WebSocket per page. Only 127.0.0.1 is bound; every command and the WebSocket need the per-run
// token, and every request must be addressed to 127.0.0.1 or localhost with the bound port.
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <nlohmann/json.hpp>

#include "platform/linux/glib_handle.h"
#include "platform/linux/glib_signal.h"
#include "shell/assets.h"
#include "shell/browser_routes.h"
#include "shell/envelope.h"
#include "shell/glib_queue.h"
#include "shell/security.h"
#include "shell/shell.h"
#include "shell/shell_ops.h"
#include "shell/socket_pacer.h"
#include "shell/transport.h"

namespace ibis::shell {

namespace {

// A literal: its data() ends with NUL, as libsoup wants it.
const char* const kSocketPath = browser::kSocketPath.data();

namespace glib = platform::glib;

// The listening server: stops listening before it is let go.
void disconnect_server(SoupServer* server) {
  soup_server_disconnect(server);
  g_object_unref(server);
}
using SoupServerHandle = glib::Handle<SoupServer, &disconnect_server>;

class Server final : public ShellHost {
 public:
  Server(bridge::Bridge& bridge, Services& services, const ServeOptions& options)
      : bridge_(bridge), services_(services), options_(options) {}
  ~Server() override;
  int run();

  // Browser mode offers the opener (and says the page is never maximized); the table keeps the
  // window-only operations away from it.
  Result<void> open(const std::string& target) override { return services_.open_url(target); }

 private:
  static void on_request_headers(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer);
  static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  static void on_socket_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query, gpointer self);
  static void on_socket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection,
                        gpointer self);
  static void on_socket_closed(SoupWebsocketConnection* connection, gpointer self);
  static void on_socket_message(SoupWebsocketConnection* connection, gint type, GBytes* message, gpointer self);
  static void on_message_finished(SoupServerMessage* msg, gpointer self);

  browser::Route route(SoupServerMessage* msg, std::string_view path, GHashTable* query) const;
  void serve_file(SoupServerMessage* msg, const EmbeddedFile& file, bool head);
  void handle_call(SoupServerMessage* msg, std::string_view name, bool shell);
  void drain(std::vector<QueueItem>& items);
  void reply(std::uint64_t request, QueueItem& item);
  void send(std::uint64_t socket, const std::string& batch);
  void write(SoupWebsocketConnection* connection, const SocketPacer::Step& step);

  // A page's WebSocket and what it has not yet taken.
  struct Socket {
    glib::Object<SoupWebsocketConnection> connection;
    SocketPacer pacer;
  };

  bridge::Bridge& bridge_;
  Services& services_;
  ServeOptions options_;
  SoupServerHandle soup_;
  glib::MainLoop loop_;
  std::string token_;
  std::uint16_t port_ = 0;
  std::shared_ptr<MainQueue> queue_;
  std::uint64_t next_socket_ = 1;
  std::map<std::uint64_t, Socket> sockets_;
  std::uint64_t next_request_ = 1;
  std::map<std::uint64_t, glib::Object<SoupServerMessage>> waiting_;  // paused until their reply
};

void set_text(SoupServerMessage* msg, guint status, std::string_view body) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, body.data(), body.size());
}

// A JSON reply hands its text to libsoup without a copy (a whole-history log is tens of MB): the
// buffer lives until the body has been written.
void set_json(SoupServerMessage* msg, std::string text) {
  soup_message_headers_set_content_type(soup_server_message_get_response_headers(msg), "application/json", nullptr);
  auto* owned = new std::string(std::move(text));
  glib::Bytes bytes(g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer p) {
    delete static_cast<std::string*>(p);
  }, owned));
  soup_message_body_append_bytes(soup_server_message_get_response_body(msg), bytes.get());
}

void set_header(SoupMessageHeaders* headers, std::string_view name, std::string_view value) {
  soup_message_headers_replace(headers, std::string(name).c_str(), std::string(value).c_str());
}

const char* request_header(SoupServerMessage* msg, std::string_view name) {
  return soup_message_headers_get_one(soup_server_message_get_request_headers(msg), std::string(name).c_str());
}

std::optional<std::string_view> optional_text(const char* text) {
  return text ? std::optional<std::string_view>(text) : std::nullopt;
}

void common_headers(SoupServerMessage* msg) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  for (const auto& [name, value] : browser::kCommonHeaders) set_header(headers, name, value);
}

Server::~Server() {
  if (queue_) queue_->close();
  for (auto& [id, msg] : waiting_) g_signal_handlers_disconnect_by_data(msg.get(), this);
  for (auto& [id, socket] : sockets_) g_signal_handlers_disconnect_by_data(socket.connection.get(), this);
}

// An answer sent on a connection taken over from libsoup, which then closes. What the client still
// sends meanwhile is read and dropped: closing on unread bytes resets the connection, and a client
// still sending would lose the answer. It ends after a second at most, however the client behaves.
class ClosingAnswer {
 public:
  static void start(GIOStream* stream, std::string bytes) {
    auto* a = new ClosingAnswer(stream, std::move(bytes));
    a->timer_ = g_timeout_add(kLingerMs, &ClosingAnswer::on_timeout, a);
    g_output_stream_write_all_async(g_io_stream_get_output_stream(a->stream_.get()), a->bytes_.data(),
                                    a->bytes_.size(), G_PRIORITY_DEFAULT, a->cancel_.get(),
                                    &ClosingAnswer::on_written, a);
  }

 private:
  static constexpr guint kLingerMs = 1000;

  ClosingAnswer(GIOStream* stream, std::string bytes)
      : stream_(stream), cancel_(g_cancellable_new()), bytes_(std::move(bytes)) {}

  void read_more() {
    g_input_stream_read_async(g_io_stream_get_input_stream(stream_.get()), sink_.data(), sink_.size(),
                              G_PRIORITY_DEFAULT, cancel_.get(), &ClosingAnswer::on_read, this);
  }

  void finish() {
    if (timer_) g_source_remove(timer_);
    g_io_stream_close(stream_.get(), nullptr, nullptr);
    delete this;
  }

  static void on_written(GObject* source, GAsyncResult* result, gpointer self) {
    auto* a = static_cast<ClosingAnswer*>(self);
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr)) return a->finish();
    a->read_more();
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer self) {
    auto* a = static_cast<ClosingAnswer*>(self);
    // The end of the request, an error or the time-out (a cancelled read) ends it.
    if (g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr) <= 0) return a->finish();
    a->read_more();
  }

  static gboolean on_timeout(gpointer self) {
    auto* a = static_cast<ClosingAnswer*>(self);
    a->timer_ = 0;
    g_cancellable_cancel(a->cancel_.get());  // the pending write or read then finishes it
    return G_SOURCE_REMOVE;
  }

  glib::Object<GIOStream> stream_;
  glib::Object<GCancellable> cancel_;
  std::string bytes_;
  std::array<char, 16384> sink_{};
  guint timer_ = 0;
};

void Server::on_request_headers(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
  // Runs after the headers, before the body is read.
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
  std::optional<std::uint64_t> length;
  if (encoding == SOUP_ENCODING_NONE) length = 0;
  if (encoding == SOUP_ENCODING_CONTENT_LENGTH)
    length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  const auto refusal = browser::body_refusal(length);
  if (!refusal) return;
  // A status set here would only be sent after libsoup had read the whole body into memory, so the
  // connection is taken over and answered here.
  std::string answer = "HTTP/1.1 " + std::to_string(refusal->status) + " " +
                       soup_status_get_phrase(static_cast<guint>(refusal->status)) + "\r\n";
  for (const auto& [name, value] : browser::kCommonHeaders)
    answer.append(name).append(": ").append(value).append("\r\n");
  answer += "Content-Type: text/plain; charset=utf-8\r\n";
  answer += "Content-Length: " + std::to_string(refusal->text.size()) + "\r\nConnection: close\r\n\r\n";
  answer.append(refusal->text);
  if (GIOStream* stolen = soup_server_message_steal_connection(msg))  // may free msg
    ClosingAnswer::start(stolen, std::move(answer));
}

browser::Route Server::route(SoupServerMessage* msg, std::string_view path, GHashTable* query) const {
  browser::RequestFacts facts;
  facts.method = soup_server_message_get_method(msg);
  facts.path = path;
  facts.host = optional_text(request_header(msg, "Host"));
  facts.token_header = optional_text(request_header(msg, browser::kTokenHeader));
  facts.token_query = optional_text(query ? static_cast<const char*>(g_hash_table_lookup(query, "token")) : nullptr);
  return browser::route(facts, token_, port_);
}

void Server::on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
  auto* s = static_cast<Server*>(self);
  common_headers(msg);
  // The WebSocket's own path has a handler of its own; here it is only a page's file name.
  browser::Route r = s->route(msg, path ? path : "/", nullptr);
  switch (r.kind) {
    case browser::Route::Kind::Call:
    case browser::Route::Kind::Shell:
      return s->handle_call(msg, r.name, r.kind == browser::Route::Kind::Shell);
    case browser::Route::Kind::File: return s->serve_file(msg, *r.file, r.head);
    case browser::Route::Kind::Socket: return set_text(msg, SOUP_STATUS_BAD_REQUEST, "Bad request");
    case browser::Route::Kind::Refuse: break;
  }
  set_text(msg, static_cast<guint>(r.refusal.status), r.refusal.text);
}

void Server::serve_file(SoupServerMessage* msg, const EmbeddedFile& file, bool head) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  const auto [csp_name, csp] = browser::file_csp_header(request_header(msg, "Host"));
  set_header(headers, csp_name, csp);
  set_header(headers, browser::kFrameHeader.first, browser::kFrameHeader.second);
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  const std::string mime(file.mime);
  if (head) {
    soup_message_headers_set_content_type(headers, mime.c_str(), nullptr);
    soup_message_headers_set_content_length(headers, static_cast<goffset>(file.data.size()));
    return;
  }
  soup_server_message_set_response(msg, mime.c_str(), SOUP_MEMORY_STATIC, file.data.data(), file.data.size());
}

void Server::handle_call(SoupServerMessage* msg, std::string_view name, bool shell) {
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  glib::Bytes bytes(soup_message_body_flatten(body));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  auto parsed = browser::call_arguments(std::string_view(data, size));
  if (!parsed) return set_text(msg, SOUP_STATUS_BAD_REQUEST, parsed.error());
  const nlohmann::json& args = *parsed;
  if (shell) {
    // Every operation browser mode offers answers at once.
    return run_shell_op(name, args, Mode::Browser, *this, [msg](Result<std::string> result) {
      if (!result) return set_text(msg, SOUP_STATUS_UNPROCESSABLE_ENTITY, result.error());
      soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
      set_json(msg, std::move(*result));
    });
  }

  // Channel messages go to the page's WebSocket, named by the page; without one they are dropped.
  const std::uint64_t socket = browser::socket_of(optional_text(request_header(msg, browser::kSocketHeader)));

  const std::uint64_t request = next_request_++;
  waiting_[request] = glib::ref(msg);
  g_object_set_data(G_OBJECT(msg), "ibis-request", reinterpret_cast<gpointer>(static_cast<guintptr>(request)));
  glib::connect(msg, "finished", &Server::on_message_finished, this);
  soup_server_message_pause(msg);

  route_call(bridge_, queue_, socket, request, name, args);
}

void Server::on_message_finished(SoupServerMessage* msg, gpointer self) {
  auto* s = static_cast<Server*>(self);
  const auto request = static_cast<std::uint64_t>(
      reinterpret_cast<guintptr>(g_object_get_data(G_OBJECT(msg), "ibis-request")));
  glib::disconnect(msg, &Server::on_message_finished, self);
  const auto it = s->waiting_.find(request);
  if (it == s->waiting_.end()) return;
  s->waiting_.erase(it);
}

void Server::reply(std::uint64_t request, QueueItem& item) {
  const auto it = waiting_.find(request);
  if (it == waiting_.end()) return;  // the page went away
  SoupServerMessage* msg = it->second.get();
  set_header(soup_server_message_get_response_headers(msg), browser::kChannelsHeader, item.counts);
  if (item.ok) {
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    set_json(msg, std::move(item.text));
  } else {
    set_text(msg, SOUP_STATUS_UNPROCESSABLE_ENTITY, item.text);
  }
  soup_server_message_unpause(msg);
}

void Server::on_socket_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query, gpointer self) {
  // Runs before the WebSocket handshake; a status set here refuses it.
  auto* s = static_cast<Server*>(self);
  common_headers(msg);
  const browser::Route r = s->route(msg, browser::kSocketPath, query);
  if (r.kind != browser::Route::Kind::Socket) set_text(msg, static_cast<guint>(r.refusal.status), r.refusal.text);
}

void Server::on_socket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection,
                       gpointer self) {
  auto* s = static_cast<Server*>(self);
  const std::uint64_t id = s->next_socket_++;
  s->sockets_[id].connection = glib::ref(connection);
  g_object_set_data(G_OBJECT(connection), "ibis-socket", reinterpret_cast<gpointer>(static_cast<guintptr>(id)));
  glib::connect(connection, "closed", &Server::on_socket_closed, self);
  glib::connect(connection, "message", &Server::on_socket_message, self);
  s->send(id, "[" + socket_envelope(id) + "]");
}

void Server::on_socket_closed(SoupWebsocketConnection* connection, gpointer self) {
  auto* s = static_cast<Server*>(self);
  const auto id =
      static_cast<std::uint64_t>(reinterpret_cast<guintptr>(g_object_get_data(G_OBJECT(connection), "ibis-socket")));
  const auto it = s->sockets_.find(id);
  if (it == s->sockets_.end()) return;
  g_signal_handlers_disconnect_by_data(connection, self);
  if (s->queue_) s->queue_->release(it->second.pacer.close());
  s->sockets_.erase(it);
}

void Server::on_socket_message(SoupWebsocketConnection* connection, gint type, GBytes* message, gpointer self) {
  auto* s = static_cast<Server*>(self);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
  if (type != SOUP_WEBSOCKET_DATA_TEXT || std::string_view(data, size) != kTakenMessage) return;
  const auto id =
      static_cast<std::uint64_t>(reinterpret_cast<guintptr>(g_object_get_data(G_OBJECT(connection), "ibis-socket")));
  const auto it = s->sockets_.find(id);
  if (it == s->sockets_.end()) return;
  const SocketPacer::Step step = it->second.pacer.taken();
  s->queue_->release(step.release);
  s->write(connection, step);
}

void Server::write(SoupWebsocketConnection* connection, const SocketPacer::Step& step) {
  if (soup_websocket_connection_get_state(connection) != SOUP_WEBSOCKET_STATE_OPEN) return;
  for (const auto& batch : step.send) soup_websocket_connection_send_text(connection, batch.c_str());
}

void Server::send(std::uint64_t socket, const std::string& batch) {
  const auto it = sockets_.find(socket);
  if (it == sockets_.end()) return;
  if (soup_websocket_connection_get_state(it->second.connection.get()) != SOUP_WEBSOCKET_STATE_OPEN) return;
  const SocketPacer::Step step = it->second.pacer.offer(batch);
  queue_->hold(step.hold);
  write(it->second.connection.get(), step);
}

void Server::drain(std::vector<QueueItem>& items) {
  drain_in_order(items, {[this](std::uint64_t socket, const std::string& batch) { send(socket, batch); },
                         [this](QueueItem& item) { reply(item.key, item); }});
}

int Server::run() {
  auto token = new_token();
  if (!token) {
    std::fprintf(stderr, "%s\n", token.error().c_str());
    return 1;
  }
  token_ = std::move(*token);
  loop_.reset(g_main_loop_new(nullptr, FALSE));
  queue_ = glib_main_queue([this](std::vector<QueueItem>& items) { drain(items); });

  std::weak_ptr<MainQueue> queue = queue_;
  services_.request_exit = [queue, this] {
    if (auto q = queue.lock()) q->post(run_on_main([this] { g_main_loop_quit(loop_.get()); }));
  };

  soup_.reset(SOUP_SERVER(soup_server_new("server-header", nullptr, nullptr)));
  // Compressing frames on a loopback connection only costs time: with it, the terminal's output
  // reached the page at a third of the speed.
  soup_server_remove_websocket_extension(soup_.get(), SOUP_TYPE_WEBSOCKET_EXTENSION_DEFLATE);
  soup_server_add_handler(soup_.get(), nullptr, &Server::on_request, this, nullptr);
  soup_server_add_handler(soup_.get(), kSocketPath, &Server::on_socket_request, this, nullptr);
  soup_server_add_websocket_handler(soup_.get(), kSocketPath, nullptr, nullptr, &Server::on_socket, this, nullptr);
  // Early handlers at the same paths as the handlers, so both run (an early handler on a path of its
  // own would hide them); the WebSocket's path too, as its handshake could carry a body.
  soup_server_add_early_handler(soup_.get(), nullptr, &Server::on_request_headers, this, nullptr);
  soup_server_add_early_handler(soup_.get(), kSocketPath, &Server::on_request_headers, this, nullptr);

  glib::Object<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  glib::Object<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), options_.port));
  glib::Error error;
  if (!soup_server_listen(soup_.get(), address.get(), static_cast<SoupServerListenOptions>(0), error.out())) {
    std::fprintf(stderr, "Cannot listen on 127.0.0.1:%u: %s\n", options_.port, error.message_or("unknown error").c_str());
    return 1;
  }
  GSList* uris = soup_server_get_uris(soup_.get());
  if (uris) port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

  // The token travels in the fragment, which the browser never sends to any server.
  std::printf("http://127.0.0.1:%u/#token=%s\n", port_, token_.c_str());
  std::fflush(stdout);

  const auto quit = +[](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
  };
  const guint sigint = g_unix_signal_add(SIGINT, quit, loop_.get());
  const guint sigterm = g_unix_signal_add(SIGTERM, quit, loop_.get());
  g_main_loop_run(loop_.get());
  g_source_remove(sigint);
  g_source_remove(sigterm);
  return 0;
}

}  // namespace

int run_server(bridge::Bridge& bridge, Services& services, const ServeOptions& options) {
  Server server(bridge, services, options);
  return server.run();
}

}  // namespace ibis::shell
