/*
 * Tests the SSH key functions against a fresh temporary home folder per test, the real ssh-keygen,
 * and shell scripts named ssh or ssh-keygen placed in a folder given to PathPrefix. Listing tests
 * build .ssh folders by hand and check which files count as keys and in what order. Generation
 * tests check that refused names and taken paths stop before anything is written. Tool tests check
 * that only the child's trimmed standard error becomes the result or the failure text, and that
 * the bridge commands pass these results through as JSON.
 */
#include "github/ssh_keys.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/worker_pool.h"
#include "github/commands.h"
#include "testing/temp_dir.h"

namespace ibis::github {
namespace {

namespace fs = std::filesystem;
using ibis::testing::PathPrefix;
using ibis::testing::ScopedEnv;
using ibis::testing::TempDir;
using ibis::testing::read_file;
using ibis::testing::write_file;
using ibis::testing::write_script;

// The exact failure text ssh_generate gives for any name that is_allowed_key_name refuses.
constexpr const char* kBadName = "Key name may use Latin letters, digits, dot, dash and underscore";

// Keeps the order of `keys`, so comparing these lists also checks the sorting.
std::vector<std::string> names_of(const std::vector<SshKey>& keys) {
  std::vector<std::string> names;
  for (const auto& key : keys) names.push_back(key.name);
  return names;
}

// Each test gets its own home folder.
class Ssh : public ::testing::Test {
 protected:
  // Declared before env_ so it exists first: env_ is built from its path, and members are
  // constructed in declaration order.
  TempDir home_;
  ScopedEnv env_{"HOME", home_.path().c_str()};
  fs::path ssh() const { return home_ / ".ssh"; }
};

// Five files are kept. The others are left out: no ".pub" ending (id_rsa, config, known_hosts,
// id_rsa.pub.bak), ".pub" alone, content that is not valid UTF-8 (broken.pub), or a folder
// (folder.pub). "Z-key" sorts before "a-key" because 'Z' is byte 0x5A and 'a' is 0x61. Index 2 is
// id_ed25519, whose leading space and tab and trailing CR LF LF are trimmed; index 3 is id_rsa.
TEST_F(Ssh, ListsPublicKeysSortedByteByByte) {
  write_file(ssh() / "id_rsa", "PRIVATE");
  write_file(ssh() / "id_rsa.pub", "ssh-rsa AAAArsa ada@example.com\n");
  write_file(ssh() / "config", "Host *\n");
  write_file(ssh() / "known_hosts", "github.com ssh-ed25519 AAAA\n");
  write_file(ssh() / "id_ed25519.pub", " \tssh-ed25519 AAAAed ada@example.com\r\n\n");
  write_file(ssh() / ".pub", "ssh-ed25519 AAAAdot\n");
  write_file(ssh() / "work.key.pub", "ssh-ed25519 AAAAwork\n");
  write_file(ssh() / "broken.pub", "ssh-ed25519 \xff\xfe\n");
  write_file(ssh() / "a-key.pub", "ssh-ed25519 AAAAa\n");
  write_file(ssh() / "Z-key.pub", "ssh-ed25519 AAAAZ\n");
  write_file(ssh() / "id_rsa.pub.bak", "old\n");
  fs::create_directories(ssh() / "folder.pub");

  auto keys = ssh_keys();
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_EQ(names_of(*keys), (std::vector<std::string>{"Z-key", "a-key", "id_ed25519", "id_rsa", "work.key"}));
  EXPECT_EQ((*keys)[2].public_key, "ssh-ed25519 AAAAed ada@example.com");
  EXPECT_EQ(ssh_keys_json({(*keys)[3]}), R"([{"name":"id_rsa","public_key":"ssh-rsa AAAArsa ada@example.com"}])");
}

TEST_F(Ssh, TheExampleFolderListsTwoKeys) {
  for (const char* name : {"id_rsa", "config", "known_hosts"}) write_file(ssh() / name, "x\n");
  write_file(ssh() / "id_rsa.pub", "ssh-rsa AAAA1\n");
  write_file(ssh() / "id_ed25519.pub", "ssh-ed25519 AAAA2\n");
  auto keys = ssh_keys();
  ASSERT_TRUE(keys);
  EXPECT_EQ(names_of(*keys), (std::vector<std::string>{"id_ed25519", "id_rsa"}));
}

TEST_F(Ssh, HomeFolder) {
  {
    // The missing folder makes directory_iterator fail, which list_ssh_keys turns into an empty
    // list, still a success.
    auto keys = ssh_keys();  // no .ssh folder yet
    ASSERT_TRUE(keys);
    EXPECT_TRUE(keys->empty());
  }
  TempDir other;
  write_file(other / ".ssh" / "other.pub", "ssh-ed25519 AAAAo\n");
  {
    ScopedEnv home("HOME", nullptr);
    ScopedEnv profile("USERPROFILE", other.path().c_str());
    EXPECT_EQ(names_of(*ssh_keys()), std::vector<std::string>{"other"});
  }
  {
    ScopedEnv home("HOME", "");  // set but empty: not a folder to use
    ScopedEnv profile("USERPROFILE", other.path().c_str());
    EXPECT_EQ(names_of(*ssh_keys()), std::vector<std::string>{"other"});
  }
  ScopedEnv home("HOME", nullptr);
  ScopedEnv profile("USERPROFILE", nullptr);
  // ssh_generate checks the name first; "id_ed25519" passes, so the home lookup is what fails.
  EXPECT_EQ(ssh_keys().error(), "Home folder not found");
  EXPECT_EQ(ssh_generate("id_ed25519", "").error(), "Home folder not found");
}

TEST_F(Ssh, KeyNames) {
  // "." and ".." pass the character rule; TakenPathsAreRefused shows they are then stopped because
  // those paths always exist.
  for (const char* name : {"id_ed25519", "a.b-c_D9", "..", "."}) EXPECT_TRUE(is_allowed_key_name(name)) << name;
  for (const char* name : {"", "my key", "a/b", "a\\b", "ключ", "clé", "a\tb", "../x"}) {
    EXPECT_FALSE(is_allowed_key_name(name)) << name;
    EXPECT_EQ(ssh_generate(name, "c").error(), kBadName) << name;
  }
  // Every refused name fails before home_folder and create_directories run.
  EXPECT_FALSE(fs::exists(ssh()));  // refused before anything was created
}

TEST_F(Ssh, TakenPathsAreRefused) {
  write_file(ssh() / "id_ed25519", "PRIVATE");
  fs::create_directories(ssh() / "folder");
  // The target is never created, so symlink_status sees a link that points nowhere.
  fs::create_symlink(home_ / "nowhere", ssh() / "dangling");
  for (const char* name : {"..", ".", "id_ed25519", "folder", "dangling"}) {
    EXPECT_EQ(ssh_generate(name, "").error(), "Key " + std::string(name) + " already exists") << name;
  }
  EXPECT_EQ(read_file(ssh() / "id_ed25519"), "PRIVATE");
  // ssh-keygen was never run, so nothing was written through the dangling link.
  EXPECT_FALSE(fs::exists(home_ / "nowhere"));
}

// Needs ssh-keygen on PATH; "-N" with an empty value gives a key with no passphrase.
TEST_F(Ssh, GeneratesWithTheRealSshKeygen) {
  ASSERT_TRUE(ssh_generate("id_test", "ada@example.com"));
  const std::string pub = read_file(ssh() / "id_test.pub");
  EXPECT_EQ(pub.rfind("ssh-ed25519 ", 0), 0u) << pub;
  EXPECT_TRUE(pub.ends_with(" ada@example.com\n")) << pub;
  EXPECT_NE(read_file(ssh() / "id_test").find("OPENSSH PRIVATE KEY"), std::string::npos);

  // An empty comment stays an (empty) argument; a lone .pub does not block the name.
  write_file(ssh() / "id_ed25519.pub", "stale\n");
  // The existence check looks only at the private key's path, so the stale .pub is no obstacle and
  // its content gets replaced.
  ASSERT_TRUE(ssh_generate("id_ed25519", ""));
  const std::string bare = read_file(ssh() / "id_ed25519.pub");
  EXPECT_EQ(bare.rfind("ssh-ed25519 AAAA", 0), 0u) << bare;
  EXPECT_TRUE(bare.ends_with(" \n")) << bare;  // the comment field is there, and empty
  EXPECT_TRUE(fs::exists(ssh() / "id_ed25519"));

  EXPECT_EQ(names_of(*ssh_keys()), (std::vector<std::string>{"id_ed25519", "id_test"}));
}

TEST_F(Ssh, ToolFailures) {
  TempDir bin;
  PathPrefix path(bin.path());
  // Progress goes to standard output and is ignored; the CR LF-ended standard error line, trimmed,
  // becomes the failure.
  write_script(bin / "ssh-keygen", "echo 'Generating public/private ed25519 key pair.'\n"
                                   "printf 'Saving key failed: disk full\\r\\n' >&2\nexit 1\n");
  EXPECT_EQ(ssh_generate("id_x", "c").error(), "Saving key failed: disk full");

  TempDir empty;
  // With PATH naming only an empty folder, neither program can be found; the test expects the
  // runner's failure text to name the program.
  ScopedEnv only_empty("PATH", empty.path().c_str());
  const std::string keygen = ssh_generate("id_y", "c").error();
  EXPECT_EQ(keygen.rfind("Cannot run ssh-keygen: ", 0), 0u) << keygen;
  const std::string ssh_text = ssh_test("github.com").error();
  EXPECT_EQ(ssh_text.rfind("Cannot run ssh: ", 0), 0u) << ssh_text;
}

TEST_F(Ssh, ConnectionTestAgainstAFakeSsh) {
  TempDir bin;
  PathPrefix path(bin.path());
  const fs::path args = bin / "args";
  // The fake writes each argument in brackets to `args`, then the greeting to standard error, and
  // exits 1: ssh_test ignores the exit status and succeeds only on the "successfully
  // authenticated" phrase.
  write_script(bin / "ssh", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + args.string() + "'\n" +
                                "printf 'Hi ada! You'\\''ve successfully authenticated, but GitHub does not provide "
                                "shell access.\\n' >&2\nexit 1\n");
  auto greeting = ssh_test("ssh.github.test");
  ASSERT_TRUE(greeting) << greeting.error();
  EXPECT_EQ(*greeting, "Hi ada! You've successfully authenticated, but GitHub does not provide shell access.");
  EXPECT_EQ(read_file(args),
            "[-T][-o][BatchMode=yes][-o][StrictHostKeyChecking=accept-new][git@ssh.github.test]");

  // ssh ends its own messages with CR LF.
  write_script(bin / "ssh", "printf 'git@ssh.github.test: Permission denied (publickey).\\r\\n' >&2\nexit 255\n");
  auto denied = ssh_test("ssh.github.test");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), "git@ssh.github.test: Permission denied (publickey).");
}

// The bridge commands return JSON text: "[]" for an empty home, "null" for a successful generate,
// a JSON string for the greeting; ssh_test takes its host from services.github.ssh_host.
TEST_F(Ssh, Commands) {
  TempDir bin;
  PathPrefix path(bin.path());
  write_script(bin / "ssh", "printf 'Hi ada! You'\\''ve successfully authenticated.\\n' >&2\nexit 1\n");
  Services services;
  services.github.ssh_host = "ssh.github.test";
  bridge::CommandTable table;
  add_commands(table, services, {});
  bridge::WorkerPool pool;
  bridge::Bridge b(table, pool);

  EXPECT_EQ(*b.call_here("ssh_keys", nlohmann::json::object(), {}), "[]");
  auto made = b.call_here("ssh_generate", {{"name", "id_cmd"}, {"comment", "c"}}, {});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, "null");
  const auto keys = nlohmann::json::parse(*b.call_here("ssh_keys", nlohmann::json::object(), {}));
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0]["name"], "id_cmd");
  EXPECT_EQ(b.call_here("ssh_generate", {{"name", "id_cmd"}, {"comment", "c"}}, {}).error(), "Key id_cmd already exists");
  EXPECT_EQ(*b.call_here("ssh_test", nlohmann::json::object(), {}), R"("Hi ada! You've successfully authenticated.")");
}

}  // namespace
}  // namespace ibis::github
