// Real shells on real pseudo-terminals. Every wait is bounded: a hang fails the test instead of
// stalling the suite, and nothing asserts on how long anything took.
#include "terminal/terminals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/worker_pool.h"
#include "terminal/commands.h"
#include "terminal/session.h"
#include "testing/recording_channel.h"
#include "testing/temp_dir.h"

namespace ibis::terminal {
namespace {

// Bound for the waits this file makes itself: the condition-variable wait on terminal_open's
// answer and the polling for a killed process. A hang then fails the expectation instead of
// stalling the suite.
constexpr auto kPatience = std::chrono::seconds(30);

// One message as bytes; it must be a JSON array of byte values.
std::string message_bytes(const std::string& json) {
  // Each element must be an unsigned value no larger than 255 and becomes one char, so [226,130]
  // gives the two bytes \xe2\x82. The end marker [] gives an empty string and so adds nothing to
  // all_bytes.
  const auto value = nlohmann::json::parse(json);
  EXPECT_TRUE(value.is_array()) << json;
  std::string bytes;
  for (const auto& v : value) {
    EXPECT_TRUE(v.is_number_unsigned() && v.get<unsigned>() <= 255) << json;
    bytes += static_cast<char>(v.get<unsigned>());
  }
  return bytes;
}

// Joins the messages in order, so text that one read cut in two is still found whole.
std::string all_bytes(const std::vector<std::string>& messages) {
  std::string bytes;
  for (const auto& m : messages) bytes += message_bytes(m);
  return bytes;
}

// Compares whole JSON texts, so it counts the empty end marker and never an array that holds
// bytes.
int count_of(const std::vector<std::string>& messages, const std::string& json) {
  return static_cast<int>(std::count(messages.begin(), messages.end(), json));
}

// Compares /proc/self/fd and /proc/self/task before and after the sessions, to count open
// descriptors and threads.
std::size_t entries_in(const char* folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// A running session with its recorded output.
struct Shell {
  std::shared_ptr<testing::RecordingSink> recorder = std::make_shared<testing::RecordingSink>();
  // The channel hands each message to `recorder`. The test holds both, so it can still read the
  // output after the session has ended.
  std::shared_ptr<bridge::Channel> output = std::make_shared<bridge::Channel>(recorder);
  // Filled only after open succeeds. Destroying it joins the session's waiter.
  std::optional<Session> session;
  Terminals* terminals = nullptr;
  std::uint32_t id = 0;

  Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  // A test that stopped early still ends its shell, so waiting for the session cannot hang.
  ~Shell() {
    // Runs before the members are destroyed, so the shell is killed before `session` is destroyed
    // and joins its waiter. Closing an id that has already ended is ignored.
    if (terminals && session) terminals->close(id);
  }

  bool wait_for_text(const std::string& text) const {
    // The predicate runs again on every new message against the joined bytes, so a match across
    // message boundaries is still found.
    return recorder->wait_until([&](const auto& m) { return all_bytes(m).find(text) != std::string::npos; });
  }
  // The digits between `before` and `after` once the output has them.
  std::string wait_for_number(const std::string& before, char after) const {
    // Stays empty if the wait times out.
    std::string number;
    recorder->wait_until([&](const auto& m) {
      const std::string bytes = all_bytes(m);
      // Tries every occurrence of `before`. The echoed input "pid=$$." is skipped because no digit
      // follows, while the printed "pid=4321." yields "4321". A number still missing its `after`
      // character is not taken yet.
      for (auto at = bytes.find(before); at != std::string::npos; at = bytes.find(before, at + 1)) {
        const auto start = at + before.size();
        auto end = start;
        while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end]))) ++end;
        if (end > start && end < bytes.size() && bytes[end] == after) {
          number = bytes.substr(start, end - start);
          return true;
        }
      }
      return false;
    });
    return number;
  }
  // After the session: [] came exactly once, as the last message.
  void expect_ended_once() const {
    const auto m = recorder->messages();
    // Without messages the session never sent its end marker, so the two checks below would say
    // nothing.
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(count_of(m, "[]"), 1);
    EXPECT_EQ(m.back(), "[]");
  }
};

class TerminalsTest : public ::testing::Test {
 protected:
  // Declared first, so SHELL is /bin/sh before `terminals_` starts any session, and it is restored
  // only after `terminals_` is destroyed.
  testing::ScopedEnv shell_{"SHELL", "/bin/sh"};
  testing::TempDir dir_;
  // Declared last, so it is destroyed first: every session ends before the folder is removed.
  Terminals terminals_;

  void open(Shell& shell, std::uint32_t id, std::uint16_t cols = 80, std::uint16_t rows = 24) {
    // When open fails, the ASSERT returns from this helper only. `shell.session` then stays empty,
    // so the Shell's destructor does nothing.
    auto session = terminals_.open(id, dir_.path().string(), cols, rows, shell.output);
    ASSERT_TRUE(session) << session.error();
    shell.session.emplace(std::move(*session));
    shell.terminals = &terminals_;
    shell.id = id;
  }
};

// The cases cover empty input, a NUL byte, bytes above 127 and an incomplete UTF-8 sequence, each
// written as its plain numeric value.
TEST(ByteArrayJson, WritesEachByteAsItsValue) {
  const struct {
    std::string bytes;
    const char* json;
  } cases[] = {
      {"", "[]"},
      {"\x1b[m", "[27,91,109]"},
      {std::string("\0\x09\x0a\x63\x64\xff", 6), "[0,9,10,99,100,255]"},
      {"\xe2\x82", "[226,130]"},
  };
  for (const auto& c : cases) EXPECT_EQ(byte_array_json(c.bytes), c.json);
}

TEST_F(TerminalsTest, RunsALoginShellInTheFolderAndEndsOnExit) {
  Shell shell;
  open(shell, 1);
  EXPECT_TRUE(terminals_.contains(1));
  // The echoed input still reads $((6*7)), so finding 42 proves the shell ran the line. The "-sh"
  // of $0 marks a login shell.
  terminals_.write(1, "echo \"out:$((6*7)):$0:$TERM:$COLORTERM:$(pwd)\"\n");
  // The terminal turns the newline into \r\n.
  EXPECT_TRUE(shell.wait_for_text("out:42:-sh:xterm-256color:truecolor:" + dir_.path().string() + "\r\n"));

  terminals_.write(1, "exit\n");
  // Returns only after the waiter has sent [], so the checks below see the final output.
  shell.session->wait();
  shell.expect_ended_once();
  EXPECT_FALSE(terminals_.contains(1));

  // The id has ended: everything addressed to it is ignored.
  const auto before = shell.recorder->messages().size();
  terminals_.write(1, "echo again\n");
  // A resize of an unknown id still succeeds.
  EXPECT_TRUE(terminals_.resize(1, 100, 40));
  terminals_.close(1);
  EXPECT_EQ(shell.recorder->messages().size(), before);
}

TEST_F(TerminalsTest, ResizeIsSeenByTheShell) {
  Shell shell;
  open(shell, 2, 80, 24);
  terminals_.write(2, "stty size\n");
  // stty size prints rows before columns, so 80 x 24 reads "24 80".
  EXPECT_TRUE(shell.wait_for_text("24 80\r\n"));
  ASSERT_TRUE(terminals_.resize(2, 132, 43));
  terminals_.write(2, "stty size\n");
  EXPECT_TRUE(shell.wait_for_text("43 132\r\n"));
  terminals_.close(2);
  shell.session->wait();
  shell.expect_ended_once();
}

TEST_F(TerminalsTest, CloseEndsARunningProgram) {
  Shell shell;
  open(shell, 3);
  // The inner sh prints its own pid and then execs sleep, so the sleep keeps that pid. The dot
  // ends the number for wait_for_number.
  terminals_.write(3, "sh -c 'echo \"pid=$$.\"; exec sleep 1000'\n");
  const std::string pid = shell.wait_for_number("pid=", '.');
  ASSERT_FALSE(pid.empty());
  const pid_t sleeper = std::stoi(pid);

  terminals_.close(3);
  EXPECT_FALSE(terminals_.contains(3));
  shell.session->wait();
  shell.expect_ended_once();

  // The sleep is gone (or a zombie nobody has collected yet).
  const auto gone = [&] {
    std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto paren = line.rfind(')');
    return paren != std::string::npos && line.compare(paren, 3, ") Z") == 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Polls because the kill and the reaping happen on the session's own threads.
  while (!gone() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(gone());
}

TEST_F(TerminalsTest, AFolderThatCannotBeEnteredFailsWithTheSystemText) {
  testing::write_file(dir_ / "file", "x");
  const struct {
    std::filesystem::path cwd;
    const char* text;
  } cases[] = {
      {dir_ / "missing", "No such file or directory"},
      {dir_ / "file", "Not a directory"},
      {"", "No such file or directory"},
  };
  for (const auto& c : cases) {
    Shell shell;
    // Id 4 is reused for every case. Each failure must leave nothing registered and send nothing,
    // not even [].
    auto session = terminals_.open(4, c.cwd.string(), 80, 24, shell.output);
    ASSERT_FALSE(session) << c.cwd;
    EXPECT_EQ(session.error(), c.text);
    EXPECT_EQ(terminals_.size(), 0u);
    EXPECT_TRUE(shell.recorder->messages().empty());
  }
}

TEST_F(TerminalsTest, AReusedIdReplacesTheEntryAndReleasesTheFirstSession) {
  Shell first, second;
  open(first, 5);
  terminals_.write(5, "echo first-$((1+1))\n");
  ASSERT_TRUE(first.wait_for_text("first-2"));

  // Opening under a taken id replaces the first session's entry.
  open(second, 5);
  // The first shell loses its terminal and ends; its end must not remove the second's entry.
  first.session->wait();
  first.expect_ended_once();
  // The first waiter's removal must not touch the entry that now belongs to the second session.
  EXPECT_TRUE(terminals_.contains(5));

  terminals_.write(5, "echo second-$((2+2))\n");
  EXPECT_TRUE(second.wait_for_text("second-4"));
  // Output of the new shell goes only to the new session's channel.
  EXPECT_EQ(all_bytes(first.recorder->messages()).find("second-4"), std::string::npos);
  terminals_.close(5);
  second.session->wait();
  second.expect_ended_once();
}

TEST_F(TerminalsTest, ACharacterSplitAcrossReadsArrivesAsRawBytes) {
  Shell shell;
  open(shell, 6);
  // The shell prints the first byte of the euro sign, then waits for a line before the rest.
  terminals_.write(6, "stty -echo; printf '\\342'; read x; printf '\\202\\254!\\n'; stty echo\n");
  // Waits until the latest message holds the lead byte alone.
  ASSERT_TRUE(shell.recorder->wait_until([](const auto& m) {
    return !m.empty() && message_bytes(m.back()).find('\xe2') != std::string::npos;
  }));
  // Messages from this index on were sent after the newline was written.
  const auto first_part = shell.recorder->messages().size();
  terminals_.write(6, "\n");
  ASSERT_TRUE(shell.wait_for_text("\xe2\x82\xac!"));

  const auto messages = shell.recorder->messages();
  const std::string head = all_bytes({messages.begin(), messages.begin() + static_cast<long>(first_part)});
  // The split is kept as sent: the earlier output ends with the lead byte and the next message
  // starts with the two continuation bytes, so the reader forwards raw bytes and does not hold
  // back an incomplete character.
  EXPECT_EQ(head.back(), '\xe2');
  EXPECT_EQ(message_bytes(messages[first_part]).substr(0, 2), "\x82\xac");
  terminals_.close(6);
  shell.session->wait();
}

TEST_F(TerminalsTest, ManySessionsAtOnceEachKeepTheirOrder) {
  constexpr std::size_t kSessions = 6;
  constexpr int kLines = 2000;
  std::vector<Shell> shells(kSessions);
  for (std::size_t k = 0; k < kSessions; ++k) open(shells[k], static_cast<std::uint32_t>(10 + k));
  for (std::size_t k = 0; k < kSessions; ++k)
    terminals_.write(static_cast<std::uint32_t>(10 + k),
                     "seq 1 " + std::to_string(kLines) + " | sed 's/^/s" + std::to_string(k) + "-/'; exit\n");
  for (std::size_t k = 0; k < kSessions; ++k) {
    shells[k].session->wait();
    shells[k].expect_ended_once();
    // Every line of this session, in order, and none of another's.
    const std::string bytes = all_bytes(shells[k].recorder->messages());
    const std::string prefix = "s" + std::to_string(k) + "-";
    int expected = 1;
    std::size_t at = 0;
    // Splits on the terminal's \r\n.
    for (auto end = bytes.find("\r\n"); end != std::string::npos; at = end + 2, end = bytes.find("\r\n", at)) {
      std::string text = bytes.substr(at, end - at);
      // A prompt can precede the first output line.
      if (text.rfind("# ", 0) == 0 || text.rfind("$ ", 0) == 0) text.erase(0, 2);  // after a prompt
      const auto dash = text.find('-');
      // Skips lines that are not s<k>-<digits>. The echoed command "seq 1 2000 | sed 's/^/s0-/';
      // exit" starts with s and has a dash, but "/'; exit" follows the dash, so it is skipped.
      if (text.size() < 3 || text[0] != 's' || dash == std::string::npos ||
          text.find_first_not_of("0123456789", dash + 1) != std::string::npos || dash + 1 == text.size())
        continue;
      EXPECT_EQ(text.substr(0, dash + 1), prefix);
      // `expected` must step through 1..2000, so a line that is lost, repeated or out of order
      // fails. The prefix check catches another session's line.
      EXPECT_EQ(text.substr(dash + 1), std::to_string(expected));
      ++expected;
    }
    EXPECT_EQ(expected, kLines + 1) << "session " << k;
  }
  // Every waiter has removed its own entry.
  EXPECT_EQ(terminals_.size(), 0u);
}

TEST_F(TerminalsTest, LeavesNoDescriptorThreadOrChildBehind) {
  // Counted after the fixture's Terminals already exists, so only the sessions' own descriptors
  // and threads show up as a difference.
  const auto fds = entries_in("/proc/self/fd");
  const auto threads = entries_in("/proc/self/task");
  {
    Shell failed, exited, closed, replaced, replacing;
    EXPECT_FALSE(terminals_.open(20, (dir_ / "missing").string(), 80, 24, failed.output));
    open(exited, 21);
    open(closed, 22);
    open(replaced, 23);
    // Replaces the entry of `replaced`, which must still end and send [] exactly once.
    open(replacing, 23);
    terminals_.write(21, "exit\n");
    terminals_.close(22);
    terminals_.close(23);
    for (Shell* s : {&exited, &closed, &replaced, &replacing}) {
      s->session->wait();
      s->expect_ended_once();
    }
  }
  EXPECT_EQ(terminals_.size(), 0u);
  EXPECT_EQ(entries_in("/proc/self/fd"), fds);
  EXPECT_EQ(entries_in("/proc/self/task"), threads);
  // waitpid with WNOHANG returns -1 when there is no child and 0 while children still run. A
  // positive pid would be a zombie left unreaped.
  EXPECT_LE(::waitpid(-1, nullptr, WNOHANG), 0);  // no zombie child left behind
}

// Through the command table and the bridge, as the window calls them.
TEST(TerminalCommands, OpenLastsAsLongAsTheSessionAndTheOthersAnswerAtOnce) {
  testing::ScopedEnv shell_env("SHELL", "/bin/sh");
  testing::TempDir dir;
  Services services;
  bridge::CommandTable table;
  register_commands(table, services);
  // These three answer within the call. terminal_open runs as a task and answers only when its
  // session ends.
  for (const char* name : {"terminal_write", "terminal_resize", "terminal_close"})
    EXPECT_EQ(table.find(name)->runs, bridge::Runs::Direct) << name;
  ASSERT_EQ(table.find("terminal_open")->runs, bridge::Runs::Task);

  bridge::WorkerPool pool;
  bridge::Bridge bridge(table, pool);
  auto recorder = std::make_shared<testing::RecordingSink>();
  const bridge::ChannelFactory channels = [&](std::string_view, const nlohmann::json*)
      -> Result<std::shared_ptr<bridge::Channel>> { return std::make_shared<bridge::Channel>(recorder); };
  // The callback must have run before bridge.call returns, or the command did not answer at once.
  const auto call = [&](const char* name, const nlohmann::json& args) {
    std::optional<Result<std::string>> result;
    bridge.call(name, args, channels, [&](Result<std::string> r) { result.emplace(std::move(r)); });
    EXPECT_TRUE(result.has_value()) << name << " did not answer at once";
    return result ? *result : Result<std::string>(fail("no answer"));
  };

  // Sizes are 16-bit.
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Result<std::string>> opened;
  // terminal_open answers from a worker thread, so the answer is stored under the mutex and
  // signalled.
  const auto open = [&](const nlohmann::json& args) {
    bridge.call("terminal_open", args, channels, [&](Result<std::string> r) {
      std::lock_guard lock(mutex);
      opened.emplace(std::move(r));
      answered.notify_all();
    });
  };
  const auto wait_opened = [&] {
    std::unique_lock lock(mutex);
    return answered.wait_for(lock, kPatience, [&] { return opened.has_value(); });
  };
  // 70000 does not fit in 16 bits. The open fails at once, and the error names the field.
  open({{"id", 1}, {"cwd", dir.path().string()}, {"cols", 70000}, {"rows", 24}});
  ASSERT_TRUE(wait_opened());
  EXPECT_FALSE(*opened);
  EXPECT_NE(opened->error().find("cols"), std::string::npos) << opened->error();

  opened.reset();
  open({{"id", 1}, {"cwd", dir.path().string()}, {"cols", 80}, {"rows", 24}});
  // The first output means the shell is running, so the commands below reach a live session.
  ASSERT_TRUE(recorder->wait_until([](const auto& m) { return !m.empty(); }));  // the shell runs
  EXPECT_EQ(*call("terminal_resize", {{"id", 1}, {"cols", 90}, {"rows", 30}}), "null");
  // The shell exits on its own after stty, which ends the session and with it the open task.
  EXPECT_EQ(*call("terminal_write", {{"id", 1}, {"data", "stty size; exit\n"}}), "null");
  // An unknown id answers null just the same.
  EXPECT_EQ(*call("terminal_close", {{"id", 99}}), "null");
  ASSERT_TRUE(wait_opened());
  ASSERT_TRUE(*opened) << opened->error();
  EXPECT_EQ(**opened, "null");

  // The output went out before the channel was ended, [] last.
  const auto messages = recorder->messages();
  // "30 90" proves that the resize reached the terminal before stty ran.
  EXPECT_NE(all_bytes(messages).find("30 90"), std::string::npos);
  EXPECT_EQ(messages.back(), "[]");
  // The end count equals the number of messages, so the channel was ended only after every
  // message, [] included.
  EXPECT_EQ(recorder->ended(), messages.size());
}

}  // namespace
}  // namespace ibis::terminal
