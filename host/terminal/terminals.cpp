#include "terminal/terminals.h"

#include <mutex>
#include <system_error>
#include <unordered_map>

#include "platform/pty.h"
#include "terminal/session.h"

namespace ibis::terminal {

namespace {

// What the registry holds of a session. Dropping it releases the session: the writer stops and
// the terminal is let go, which hangs it up once the reader is done with it.
class Entry {
 public:
  Entry(std::uint64_t serial, std::shared_ptr<InputQueue> input, platform::Pty pty)
      : serial_(serial), input_(std::move(input)), pty_(std::move(pty)) {}
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() {
    input_->close();
    pty_.master->stop();
  }

  std::uint64_t serial() const { return serial_; }
  const std::shared_ptr<InputQueue>& input() const { return input_; }
  const std::shared_ptr<platform::PtyMaster>& master() const { return pty_.master; }
  platform::PtyProcess& process() const { return *pty_.process; }

 private:
  std::uint64_t serial_;  // tells a session from a later one under the same id
  std::shared_ptr<InputQueue> input_;
  platform::Pty pty_;
};

}  // namespace

struct Terminals::Registry {
  mutable std::mutex mutex;
  std::unordered_map<std::uint32_t, std::unique_ptr<Entry>> entries;
  std::uint64_t next_serial = 0;

  // Takes the entry out when it is still the one with `serial` (a session that was replaced
  // must not remove its successor). The caller drops it outside the lock.
  std::unique_ptr<Entry> take(std::uint32_t id, std::uint64_t serial) {
    std::lock_guard lock(mutex);
    auto it = entries.find(id);
    if (it == entries.end() || it->second->serial() != serial) return nullptr;
    auto entry = std::move(it->second);
    entries.erase(it);
    return entry;
  }
};

Terminals::Terminals() : registry_(std::make_shared<Registry>()) {}
Terminals::~Terminals() = default;

Result<Session> Terminals::open(std::uint32_t id, const std::filesystem::path& cwd, std::uint16_t cols,
                                std::uint16_t rows, std::shared_ptr<bridge::Channel> output) {
  auto pty = platform::spawn_in_pty(shell_command(platform::user_shell(), cwd, cols, rows));
  if (!pty) return pty.failure();
  auto master = pty->master;
  auto process = pty->process;
  auto input = std::make_shared<InputQueue>();

  std::uint64_t serial;
  std::unique_ptr<Entry> replaced;
  {
    std::lock_guard lock(registry_->mutex);
    serial = ++registry_->next_serial;
    auto& slot = registry_->entries[id];
    replaced = std::move(slot);
    slot = std::make_unique<Entry>(serial, input, std::move(*pty));
  }
  replaced.reset();

  // The waiter joins the reader and writer, so [] comes after the last block of output.
  struct Workers {
    std::thread reader, writer;
    void join() {
      if (reader.joinable()) reader.join();
      if (writer.joinable()) writer.join();
    }
  };
  auto workers = std::make_shared<Workers>();
  try {
    workers->reader = std::thread([master, output] { forward_output(*master, *output); });
    workers->writer = std::thread([input, master] { forward_input(*input, *master); });
    return Session(std::thread([registry = registry_, id, serial, process, output, workers] {
      process->wait();
      registry->take(id, serial).reset();
      workers->join();
      output->send_json("[]");
    }));
  } catch (const std::system_error& e) {
    // A thread could not be started: undo the session.
    process->terminate();
    registry_->take(id, serial).reset();
    master->stop();
    input->close();
    workers->join();
    process->wait();
    return fail(e.what());
  }
}

void Terminals::write(std::uint32_t id, std::string_view data) {
  std::shared_ptr<InputQueue> input;
  {
    std::lock_guard lock(registry_->mutex);
    auto it = registry_->entries.find(id);
    if (it == registry_->entries.end()) return;
    input = it->second->input();
  }
  input->push(std::string(data));
}

Result<void> Terminals::resize(std::uint32_t id, std::uint16_t cols, std::uint16_t rows) {
  std::shared_ptr<platform::PtyMaster> master;
  {
    std::lock_guard lock(registry_->mutex);
    auto it = registry_->entries.find(id);
    if (it == registry_->entries.end()) return {};
    master = it->second->master();
  }
  return master->resize(cols, rows);
}

void Terminals::close(std::uint32_t id) {
  std::unique_ptr<Entry> entry;
  {
    std::lock_guard lock(registry_->mutex);
    auto it = registry_->entries.find(id);
    if (it == registry_->entries.end()) return;
    entry = std::move(it->second);
    registry_->entries.erase(it);
  }
  entry->process().terminate();
}

void Terminals::close_all() {
  std::unordered_map<std::uint32_t, std::unique_ptr<Entry>> entries;
  {
    std::lock_guard lock(registry_->mutex);
    entries.swap(registry_->entries);
  }
  for (auto& [id, entry] : entries) entry->process().terminate();
}

bool Terminals::contains(std::uint32_t id) const {
  std::lock_guard lock(registry_->mutex);
  return registry_->entries.count(id) != 0;
}

std::size_t Terminals::size() const {
  std::lock_guard lock(registry_->mutex);
  return registry_->entries.size();
}

}  // namespace ibis::terminal
