#include "shell/socket_server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "platform/listener.h"
#include "shell/assets.h"
#include "shell/browser_routes.h"
#include "shell/envelope.h"
#include "shell/http_wire.h"
#include "shell/main_queue.h"
#include "shell/security.h"
#include "shell/shell_ops.h"
#include "shell/transport.h"
#include "shell/socket_pacer.h"
#include "shell/websocket_wire.h"

namespace ibis::shell {

namespace {

using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;

// How often a waiting thread looks whether the server is stopping.
constexpr auto kPoll = std::chrono::milliseconds(200);
// A request's head and body must arrive within this; a kept connection may idle this long.
constexpr auto kRequestWait = std::chrono::seconds(30);
constexpr auto kIdleWait = std::chrono::seconds(120);
// A page keeps a few connections; more than this at once is not a browser.
constexpr std::size_t kMaxConnections = 128;
constexpr std::size_t kReadChunk = 64 * 1024;

// One connection. Its own thread reads and answers; once it is a WebSocket, the main thread writes
// channel messages to it too, so writes take the lock.
struct Peer {
  explicit Peer(platform::Connection c) : connection(std::move(c)) {}
  bool send(std::string_view bytes) {
    std::lock_guard lock(write);
    if (!connection.send_all(bytes)) {
      // A frame may have gone out in part: the stream cannot carry another one.
      connection.shutdown();
      return false;
    }
    return true;
  }
  platform::Connection connection;
  std::mutex write;
  // Once it is a WebSocket: what the page has not taken yet. Written under this lock, so batches
  // leave in the order they were offered.
  std::mutex pacing;
  SocketPacer pacer;
};

struct Answer {
  int status = 200;
  Headers headers;
  std::string text;                   // the body, unless it is a page's file
  const EmbeddedFile* file = nullptr;
  bool head_only = false;
};

Answer text_answer(int status, std::string_view text) {
  Answer a;
  a.status = status;
  a.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  a.text = std::string(text);
  return a;
}

Answer json_answer(std::string json) {
  Answer a;
  a.headers = {{"Content-Type", "application/json"}};
  a.text = std::move(json);
  return a;
}

// A call waiting for the main thread's reply.
struct Waiting {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<Answer> answer;

  void give(Answer a) {
    {
      std::lock_guard lock(mutex);
      answer = std::move(a);
    }
    ready.notify_all();
  }
};

}  // namespace

struct SocketServer::State final : ShellHost {
  State(bridge::Bridge& b, Services& s) : bridge(b), services(s) {}
  Result<void> open(const std::string& target) override { return services.open_url(target); }
  bool picks_folders_in_browser() const override { return static_cast<bool>(picker); }
  void pick_folder(const std::string& title, ShellDone done) override {
    if (!picker) return ShellHost::pick_folder(title, std::move(done));
    picker(title, std::move(done));
  }

  bridge::Bridge& bridge;
  Services& services;
  std::optional<platform::LoopbackListener> listener;
  std::string token;
  std::uint16_t port = 0;
  std::shared_ptr<MainQueue> queue;
  FolderPicker picker;
  std::atomic<bool> stopping{false};

  // The main loop's wake-up.
  std::mutex loop_mutex;
  std::condition_variable loop_wake;
  bool woken = false;

  // Open WebSockets and calls waiting for replies, by id.
  std::mutex mutex;
  std::uint64_t next_socket = 1;
  std::map<std::uint64_t, std::shared_ptr<Peer>> sockets;
  std::uint64_t next_request = 1;
  std::map<std::uint64_t, std::shared_ptr<Waiting>> waiting;

  // One thread per connection; finished ones are joined by the accepting thread.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex workers_mutex;
  std::vector<Worker> workers;
  std::thread acceptor;

  void stop() {
    {
      std::lock_guard lock(loop_mutex);
      stopping = true;
    }
    loop_wake.notify_all();
  }

  void wake() {
    {
      std::lock_guard lock(loop_mutex);
      woken = true;
    }
    loop_wake.notify_all();
  }
};

namespace {

using State = SocketServer::State;

// Reads more of the connection into `buffer`; false when it closed, the server stops or `deadline` passed.
bool read_more(State& state, Peer& peer, std::string& buffer, Clock::time_point deadline) {
  while (!state.stopping && Clock::now() < deadline) {
    auto bytes = peer.connection.receive(kReadChunk, kPoll);
    if (!bytes) return false;
    if (bytes->empty()) continue;
    buffer += *bytes;
    return true;
  }
  return false;
}

void write_answer(Peer& peer, const Answer& a, bool close) {
  Headers headers;
  for (const auto& [name, value] : browser::kCommonHeaders) headers.emplace_back(name, value);
  headers.insert(headers.end(), a.headers.begin(), a.headers.end());
  if (close) headers.emplace_back("Connection", "close");
  const std::string_view body = a.file ? a.file->data : std::string_view(a.text);
  const std::string head = http::response_head(a.status, headers, body.size());
  if (a.head_only) {
    peer.send(head);
    return;
  }
  // One write for small answers; a large body is not copied.
  if (body.size() <= kReadChunk) {
    peer.send(head + std::string(body));
  } else if (peer.send(head)) {
    peer.send(body);
  }
}

// Waits for the main thread's answer; a stopping server answers 503.
Answer wait_for(State& state, Waiting& waiting) {
  std::unique_lock lock(waiting.mutex);
  while (!waiting.answer) {
    if (state.stopping) return text_answer(503, "The server is stopping");
    waiting.ready.wait_for(lock, kPoll);
  }
  return std::move(*waiting.answer);
}

Answer call(State& state, const browser::Route& route, const http::Request& request, std::string_view body) {
  auto args = browser::call_arguments(body);
  if (!args) return text_answer(400, args.error());
  auto waiting = std::make_shared<Waiting>();
  if (route.kind == browser::Route::Kind::Shell) {
    // Window operations run where the window's would: on the main thread.
    auto shared_args = std::make_shared<nlohmann::json>(std::move(*args));
    std::string name = route.name;
    state.queue->post(run_on_main([&state, waiting, shared_args, name] {
      run_shell_op(name, *shared_args, Mode::Browser, state, [waiting](Result<std::string> result) {
        waiting->give(result ? json_answer(std::move(*result)) : text_answer(422, result.error()));
      });
    }));
    return wait_for(state, *waiting);
  }
  // Channel messages go to the page's WebSocket, named by the page; without one they are dropped.
  const std::uint64_t socket = browser::socket_of(request.header(browser::kSocketHeader));
  std::uint64_t id;
  {
    std::lock_guard lock(state.mutex);
    id = state.next_request++;
    state.waiting[id] = waiting;
  }
  route_call(state.bridge, state.queue, socket, id, route.name, *args);
  Answer answer = wait_for(state, *waiting);
  std::lock_guard lock(state.mutex);
  state.waiting.erase(id);
  return answer;
}

// The main thread's side of a reply.
void reply(State& state, QueueItem& item) {
  std::shared_ptr<Waiting> waiting;
  {
    std::lock_guard lock(state.mutex);
    const auto it = state.waiting.find(item.key);
    if (it == state.waiting.end()) return;
    waiting = it->second;
  }
  Answer a = item.ok ? json_answer(std::move(item.text)) : text_answer(422, item.text);
  a.headers.emplace_back(browser::kChannelsHeader, item.counts);
  waiting->give(std::move(a));
}

// Writes what the pacer lets go and counts what it holds or releases; the caller holds peer.pacing.
void pace(State& state, Peer& peer, const SocketPacer::Step& step) {
  state.queue->hold(step.hold);
  state.queue->release(step.release);
  for (const auto& batch : step.send) peer.send(websocket::frame(websocket::Opcode::Text, batch));
}

void deliver(State& state, std::uint64_t socket, const std::string& batch) {
  std::shared_ptr<Peer> peer;
  {
    std::lock_guard lock(state.mutex);
    const auto it = state.sockets.find(socket);
    if (it == state.sockets.end()) return;
    peer = it->second;
  }
  std::lock_guard lock(peer->pacing);
  pace(state, *peer, peer->pacer.offer(batch));
}

// The channel WebSocket after its handshake: the page only ever sends control frames.
void serve_socket(State& state, const std::shared_ptr<Peer>& peer, std::string buffer) {
  std::uint64_t id;
  {
    std::lock_guard lock(state.mutex);
    id = state.next_socket++;
    state.sockets[id] = peer;
  }
  {
    std::lock_guard lock(peer->pacing);
    pace(state, *peer, peer->pacer.offer("[" + socket_envelope(id) + "]"));
  }
  while (!state.stopping) {
    websocket::Frame f = websocket::parse_client_frame(buffer);
    if (f.status == websocket::Frame::Status::Incomplete) {
      if (!read_more(state, *peer, buffer, Clock::time_point::max())) break;
      continue;
    }
    if (f.status != websocket::Frame::Status::Complete) {
      peer->send(websocket::close_frame(f.status == websocket::Frame::Status::TooLarge ? 1009 : 1002));
      break;
    }
    buffer.erase(0, f.size);
    if (f.opcode == websocket::Opcode::Ping) {
      peer->send(websocket::frame(websocket::Opcode::Pong, f.payload));
    } else if (f.opcode == websocket::Opcode::Close) {
      peer->send(websocket::close_frame(1000));
      break;
    } else if (f.opcode == websocket::Opcode::Text && f.payload == kTakenMessage) {
      std::lock_guard lock(peer->pacing);
      pace(state, *peer, peer->pacer.taken());
    }
  }
  {
    std::lock_guard lock(state.mutex);
    state.sockets.erase(id);
  }
  std::lock_guard lock(peer->pacing);
  state.queue->release(peer->pacer.close());
}

void serve_connection(State& state, const std::shared_ptr<Peer>& peer) {
  std::string buffer;
  auto deadline = Clock::now() + kRequestWait;
  while (!state.stopping) {
    http::Head head = http::parse_head(buffer);
    if (head.status == http::Head::Status::Incomplete) {
      if (!read_more(state, *peer, buffer, deadline)) return;
      continue;
    }
    if (head.status == http::Head::Status::TooLarge)
      return write_answer(*peer, text_answer(431, "The request's headers are too large"), true);
    if (head.status == http::Head::Status::Bad) return write_answer(*peer, text_answer(400, "Bad request"), true);
    buffer.erase(0, head.size);
    const http::Request& request = head.request;
    deadline = Clock::now() + kRequestWait;

    // The body's size is judged from the headers, before any of it is read.
    const http::BodyLength length = http::body_length(request);
    if (length.kind == http::BodyLength::Kind::Bad) return write_answer(*peer, text_answer(400, "Bad request"), true);
    std::uint64_t size = 0;
    if (length.kind != http::BodyLength::Kind::None) {
      const auto refusal = browser::body_refusal(
          length.kind == http::BodyLength::Kind::Length ? std::optional<std::uint64_t>(length.length) : std::nullopt);
      if (refusal) return write_answer(*peer, text_answer(refusal->status, refusal->text), true);
      size = length.length;
    }
    while (buffer.size() < size)
      if (!read_more(state, *peer, buffer, deadline)) return;
    const std::string body = buffer.substr(0, static_cast<std::size_t>(size));
    buffer.erase(0, static_cast<std::size_t>(size));

    const auto path = request.path();
    if (!path) return write_answer(*peer, text_answer(400, "Bad request"), true);
    const auto token_query = request.query("token");
    browser::RequestFacts facts{request.method, *path, request.header("Host"), request.header(browser::kTokenHeader),
                                token_query ? std::optional<std::string_view>(*token_query) : std::nullopt};
    const browser::Route route = browser::route(facts, state.token, state.port);

    Answer answer;
    switch (route.kind) {
      case browser::Route::Kind::Refuse: answer = text_answer(route.refusal.status, route.refusal.text); break;
      case browser::Route::Kind::File:
        answer.headers = {{"Content-Type", std::string(route.file->mime)},
                          browser::file_csp_header(*facts.host),
                          {std::string(browser::kFrameHeader.first), std::string(browser::kFrameHeader.second)}};
        answer.file = route.file;
        answer.head_only = route.head;
        break;
      case browser::Route::Kind::Call:
      case browser::Route::Kind::Shell: answer = call(state, route, request, body); break;
      case browser::Route::Kind::Socket: {
        const auto key = websocket::handshake_key(request);
        if (!key) return write_answer(*peer, text_answer(400, "Bad request"), true);
        if (!peer->send(websocket::handshake_response(*key))) return;
        return serve_socket(state, peer, std::move(buffer));
      }
    }
    const bool keep = request.keep_alive() && !state.stopping;
    write_answer(*peer, answer, !keep);
    if (!keep) return;
    deadline = Clock::now() + kIdleWait;
  }
}

void join_finished(State& state, bool all) {
  std::vector<State::Worker> finished;
  {
    std::lock_guard lock(state.workers_mutex);
    for (auto it = state.workers.begin(); it != state.workers.end();) {
      if (all || *it->done) {
        finished.push_back(std::move(*it));
        it = state.workers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& w : finished) w.thread.join();
}

void accept_loop(State& state) {
  while (!state.stopping) {
    auto accepted = state.listener->accept(kPoll);
    join_finished(state, false);
    if (!accepted) {
      std::this_thread::sleep_for(kPoll);  // out of handles, say: try again shortly
      continue;
    }
    if (!*accepted) continue;
    auto peer = std::make_shared<Peer>(std::move(**accepted));
    std::lock_guard lock(state.workers_mutex);
    if (state.workers.size() >= kMaxConnections) {
      write_answer(*peer, text_answer(503, "Too many connections"), true);
      continue;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    state.workers.push_back({std::thread([&state, peer, done] {
                               serve_connection(state, peer);
                               peer->connection.shutdown();
                               *done = true;
                             }),
                             done});
  }
}

}  // namespace

SocketServer::SocketServer(bridge::Bridge& bridge, Services& services)
    : state_(std::make_shared<State>(bridge, services)) {}

SocketServer::~SocketServer() { stop(); }

Result<void> SocketServer::listen(std::uint16_t port) {
  auto token = new_token();
  if (!token) return token.failure();
  auto listener = platform::LoopbackListener::open(port);
  if (!listener) return fail("Cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + listener.error());
  state_->token = std::move(*token);
  state_->port = listener->port();
  state_->listener.emplace(std::move(*listener));
  std::weak_ptr<State> weak = state_;
  // Through the main queue, twice: the call that asks to exit (update_restart) posts its answer
  // right after asking, and that answer still reaches the page before the server stops.
  state_->services.request_exit = [weak] {
    auto s = weak.lock();
    if (!s) return;
    std::shared_ptr<MainQueue> queue;
    {
      std::lock_guard lock(s->loop_mutex);
      queue = s->queue;
    }
    if (!queue) return s->stop();
    queue->post(run_on_main([weak] {
      if (auto t = weak.lock()) t->queue->post(run_on_main([weak] {
          if (auto u = weak.lock()) u->stop();
        }));
    }));
  };
  return {};
}

void SocketServer::set_folder_picker(FolderPicker picker) { state_->picker = std::move(picker); }

std::uint16_t SocketServer::port() const { return state_->port; }
const std::string& SocketServer::token() const { return state_->token; }

void SocketServer::stop() { state_->stop(); }

void SocketServer::run() {
  State& state = *state_;
  if (!state.listener) return;
  auto queue = MainQueue::create(
      [&state](std::vector<QueueItem>& items) {
        drain_in_order(items, {[&state](std::uint64_t socket, const std::string& batch) { deliver(state, socket, batch); },
                               [&state](QueueItem& item) { reply(state, item); }});
      },
      [&state](const std::shared_ptr<MainQueue>&) { state.wake(); });
  {
    std::lock_guard lock(state.loop_mutex);
    state.queue = std::move(queue);
  }
  state.acceptor = std::thread([&state] { accept_loop(state); });

  std::unique_lock lock(state.loop_mutex);
  while (!state.stopping) {
    state.loop_wake.wait(lock, [&state] { return state.woken || state.stopping; });
    if (state.stopping) break;
    state.woken = false;
    lock.unlock();
    state.queue->drain_now();
    lock.lock();
  }
  lock.unlock();

  state.queue->close();
  state.acceptor.join();
  join_finished(state, true);
  std::lock_guard guard(state.mutex);
  state.sockets.clear();
  state.waiting.clear();
}

int run_socket_server(bridge::Bridge& bridge, Services& services, const ServeOptions& options) {
  SocketServer server(bridge, services);
  server.set_folder_picker(options.pick_folder);
  if (auto listening = server.listen(options.port); !listening) {
    std::fprintf(stderr, "%s\n", listening.error().c_str());
    return 1;
  }
  // The token travels in the fragment, which the browser never sends to any server.
  std::printf("http://127.0.0.1:%u/#token=%s\n", server.port(), server.token().c_str());
  std::fflush(stdout);
  server.run();
  return 0;
}

}  // namespace ibis::shell
