#include "platform/module.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace ibis::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::byte> bytes_of(const std::string& text) {
  std::vector<std::byte> bytes(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<std::byte>(text[i]);
  return bytes;
}

// This process's descriptors that name an in-memory file called `name`.
std::vector<int> memory_files(const std::string& name) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = fs::read_symlink(entry.path(), ec);
    if (!ec && target.string().starts_with("/memfd:" + name)) found.push_back(std::stoi(entry.path().filename()));
  }
  return found;
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

using Count = int (*)();

TEST(ModuleImage, LoadsFromItsBytesSealedAndEachLoadIsACopyOfItsOwn) {
  const auto image = bytes_of(ibis::testing::read_file(IBIS_TEST_MODULE));
  ASSERT_FALSE(image.empty());
  auto first = load_module_image("sealed-test-module.so", image);
  ASSERT_TRUE(first) << first.error();
  auto second = load_module_image("sealed-test-module.so", image);
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(first->handle, second->handle);

  auto count_first = module_symbol(*first, "ibis_test_module_count");
  auto count_second = module_symbol(*second, "ibis_test_module_count");
  ASSERT_TRUE(count_first) << count_first.error();
  ASSERT_TRUE(count_second) << count_second.error();
  EXPECT_EQ(reinterpret_cast<Count>(*count_first)(), 1);
  EXPECT_EQ(reinterpret_cast<Count>(*count_first)(), 2);
  EXPECT_EQ(reinterpret_cast<Count>(*count_second)(), 1);

  // The code in memory can no longer be changed, nor its seals taken off.
  const auto files = memory_files("sealed-test-module.so");
  ASSERT_EQ(files.size(), 2u);
  for (int fd : files) {
    const int seals = ::fcntl(fd, F_GET_SEALS);
    EXPECT_EQ(seals & (F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL),
              F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);  // never handed to a child
  }
}

TEST(ModuleImage, FailuresAreTheSystemsTextAndLeaveNoDescriptorBehind) {
  const std::size_t before = open_descriptors();
  auto garbage = load_module_image("not-a-module.so", bytes_of(std::string(4096, 'x')));
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), "not-a-module.so: invalid ELF header");
  auto empty = load_module_image("empty-module.so", {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "empty-module.so: file too short");
  EXPECT_EQ(open_descriptors(), before);

  auto module = load_module_image("ibis-test-module.so", bytes_of(ibis::testing::read_file(IBIS_TEST_MODULE)));
  ASSERT_TRUE(module) << module.error();
  auto missing = module_symbol(*module, "no_such_entry");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("no_such_entry"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace ibis::platform
