// The Windows seams backed by system services: Credential Manager, BCrypt, the registry, files,
// module loading, threads and the opener's refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// <windows.h> before the other system headers, which need its types.
#include "platform/windows/win.h"

#include <wincred.h>

#include <cmath>

#include "base/path.h"
#include "platform/accent.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/opener.h"
#include "platform/random.h"
#include "platform/secret_store.h"
#include "platform/sha256.h"
#include "platform/thread.h"
#include "testing/temp_dir.h"

namespace ibis::platform {
namespace {

// store_secret names the credential "<user>.<service>", so these two give the target
// "github.ibis-git-test" that the raw checks below read.
constexpr const char* kService = "ibis-git-test";
constexpr const char* kUser = "github";

// Removes the test credential when the test ends, whatever the outcome, and ignores the result.
struct ForgetSecret {
  ~ForgetSecret() { (void)delete_secret(kService, kUser); }
};

TEST(CredentialManager, StoreReadDeleteUnderTheUserDotServiceName) {
  ForgetSecret cleanup;
  // Deleting a credential that does not exist still succeeds, which gives a clean start.
  ASSERT_TRUE(delete_secret(kService, kUser));
  EXPECT_FALSE(read_secret(kService, kUser));

  // The label is stored as the credential's comment, not as part of its name.
  ASSERT_TRUE(store_secret(kService, kUser, "github.ibis-git-test", "gho_first"));
  EXPECT_EQ(read_secret(kService, kUser), "gho_first");
  ASSERT_TRUE(store_secret(kService, kUser, "github.ibis-git-test", "токен ✓"));  // overwritten
  EXPECT_EQ(read_secret(kService, kUser), "токен ✓");

  // One generic credential named "github.ibis-git-test", user "github", the text as UTF-16.
  PCREDENTIALW raw = nullptr;
  // The credential is read directly from the system to check the name and user that store_secret
  // wrote.
  ASSERT_TRUE(::CredReadW(L"github.ibis-git-test", CRED_TYPE_GENERIC, 0, &raw));
  EXPECT_EQ(std::wstring(raw->UserName), L"github");
  // "токен ✓" is 7 UTF-16 units (the check mark is a single unit), so the blob is 14 bytes.
  EXPECT_EQ(raw->CredentialBlobSize, std::wstring(L"токен ✓").size() * 2);
  ::CredFree(raw);

  ASSERT_TRUE(delete_secret(kService, kUser));
  EXPECT_FALSE(read_secret(kService, kUser));
  EXPECT_TRUE(delete_secret(kService, kUser));  // twice is fine
}

// Blobs are written straight through CredWriteW, bypassing store_secret, to test how reading
// handles bytes it did not write.
TEST(CredentialManager, BlobsThatAreNotUtf16TextReadAsNothing) {
  ForgetSecret cleanup;
  const auto write_raw = [](std::string blob) {
    std::wstring target = L"github.ibis-git-test";
    std::wstring user = L"github";
    CREDENTIALW c{};
    c.Type = CRED_TYPE_GENERIC;
    c.TargetName = target.data();
    c.UserName = user.data();
    c.CredentialBlobSize = static_cast<DWORD>(blob.size());
    c.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    c.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return ::CredWriteW(&c, 0) != FALSE;
  };
  ASSERT_TRUE(write_raw(std::string("\xFF\xFE\x00", 3)));  // odd length
  EXPECT_FALSE(read_secret(kService, kUser));
  // Read little-endian, this is 0xD800 followed by 'A'. The high surrogate has no partner, so the
  // strict UTF-8 conversion fails and nothing is returned.
  ASSERT_TRUE(write_raw(std::string("\x00\xD8\x41\x00", 4)));  // an unpaired surrogate
  EXPECT_FALSE(read_secret(kService, kUser));
  // "o\0k\0" is the UTF-16LE form of L"ok".
  ASSERT_TRUE(write_raw(std::string("o\0k\0", 4)));
  EXPECT_EQ(read_secret(kService, kUser), "ok");
}

TEST(CredentialManager, TooLongOrNotTextIsRefused) {
  ForgetSecret cleanup;
  // Up to 1280 UTF-16 units (more than the 256 of older headers).
  EXPECT_TRUE(store_secret(kService, kUser, "l", std::string(1280, 't')));
  // 1281 units make 2562 bytes, which is over the limit, so the store is refused before anything
  // is written.
  EXPECT_FALSE(store_secret(kService, kUser, "l", std::string(1281, 't')));
  EXPECT_EQ(read_secret(kService, kUser), std::string(1280, 't'));  // the old one stays
  // A lone 0xFF byte is not valid UTF-8, so the strict conversion yields nothing and the secret is
  // rejected as not text.
  EXPECT_FALSE(store_secret(kService, kUser, "l", "\xFF"));
}

TEST(Crypto, RandomBytesAndSha256) {
  const auto a = random_bytes(32);
  const auto b = random_bytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  // Two independent 32-byte draws being equal is vanishingly unlikely, so a match means the source
  // repeats itself.
  EXPECT_NE(*a, *b);

  // Feeds the pieces in order. The expected digests are those of the empty input, "abc" split in
  // three and a million 'a' split unevenly, so chunked updates must match hashing in one piece.
  const auto hex = [](std::initializer_list<std::string_view> pieces) {
    Sha256 h;
    for (const auto p : pieces) h.update(p);
    return h.hex_digest().value_or("failed");
  };
  EXPECT_EQ(hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex({"a", "b", "c"}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string million(1000000, 'a');
  EXPECT_EQ(hex({std::string_view(million).substr(0, 3), std::string_view(million).substr(3)}),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  Sha256 once;
  once.update("abc");
  EXPECT_EQ(once.digest()->size(), 32u);
  // The first digest finishes the hash, so a second one yields nothing.
  EXPECT_FALSE(once.digest());  // finished
}

std::string hex(const Rgb& rgb) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (const double channel : {rgb.red, rgb.green, rgb.blue}) {
    const auto v = static_cast<unsigned>(std::lround(channel * 255.0));
    out += kDigits[v >> 4];
    out += kDigits[v & 15];
  }
  return out;
}

// The registry value the desktop window manager keeps: bytes from the lowest are red, green, blue.
TEST(Accent, ReadFromTheRegistry) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\DWM", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
            ERROR_SUCCESS);
  struct Restore {
    HKEY key;
    ~Restore() {
      ::RegDeleteValueW(key, L"AccentColor");
      ::RegCloseKey(key);
    }
  } restore{key};
  ::RegDeleteValueW(key, L"AccentColor");
  EXPECT_FALSE(read_accent());

  const auto set = [key](DWORD value) {
    return ::RegSetValueExW(key, L"AccentColor", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  };
  struct Case {
    DWORD value;
    const char* hex;
  };
  // 0xffd77800 has lowest bytes 00, 78, d7, giving #0078d7. 0x78d7 gives d7, 78, 00, giving
  // #d77800. The top byte plays no part.
  for (const auto& c : {Case{0xffd77800, "#0078d7"}, Case{0xff0000ff, "#ff0000"}, Case{0x78d7, "#d77800"}}) {
    ASSERT_EQ(set(c.value), ERROR_SUCCESS);
    const auto rgb = read_accent();
    ASSERT_TRUE(rgb);
    EXPECT_EQ(hex(*rgb), c.hex);
  }
  const wchar_t text[] = L"0xff0000ff";
  // The same number stored as text (REG_SZ) must be rejected because only a REG_DWORD is accepted.
  ASSERT_EQ(::RegSetValueExW(key, L"AccentColor", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  EXPECT_FALSE(read_accent());  // not a DWORD
}

TEST(Files, WideNamesReadsAppendsAndDurableWrites) {
  testing::TempDir dir;
  const auto file = dir.path() / utf8_path("файл ✓.txt");
  // A missing file reads successfully as an empty optional, whereas a folder reads as an error.
  auto missing = read_file(file);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_FALSE(read_file(dir.path()));  // a folder is an error, not a missing file

  ASSERT_TRUE(append_file(file, "one\n"));
  ASSERT_TRUE(append_file(file, "two\n"));
  EXPECT_EQ(read_file(file)->value_or(""), "one\ntwo\n");

  // The writer replaces the earlier appended content entirely, and any write after finish fails.
  auto writer = FileWriter::create(file);
  ASSERT_TRUE(writer) << writer.error();
  ASSERT_TRUE(writer->write("new"));
  ASSERT_TRUE(writer->write(" text"));
  ASSERT_TRUE(writer->finish());
  EXPECT_FALSE(writer->write("after"));
  EXPECT_EQ(read_file(file)->value_or(""), "new text");
  EXPECT_FALSE(FileWriter::create(dir / "no-such-folder" / "f"));

  // A .txt file counts as executable here, so the check does not go by extension. Folders and
  // missing paths do not count.
  EXPECT_TRUE(is_executable_file(file));
  EXPECT_FALSE(is_executable_file(dir.path()));
  EXPECT_FALSE(is_executable_file(dir / "missing"));
}

TEST(Files, PrivateFolder) {
  testing::TempDir dir;
  // The parent folder does not exist yet either, and the names are non-ASCII.
  const auto folder = dir.path() / utf8_path("обновление") / "ibis-git-update";
  ASSERT_TRUE(make_private_folder(folder)) << make_private_folder(folder).error();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(make_private_folder(folder));  // already there
  testing::write_file(dir / "a-file", "");
  // A plain file already at the path makes the call fail.
  const auto refused = make_private_folder(dir / "a-file");
  ASSERT_FALSE(refused);
}

TEST(Module, LoadsAndFindsSymbols) {
  wchar_t system[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  // n is the length of the system folder without its terminating null.
  const std::filesystem::path kernel = std::filesystem::path(std::wstring(system, n)) / "kernel32.dll";
  // The module name is given without an extension, and ".dll" is appended.
  EXPECT_EQ(module_file_name("ibis-git-shell"), "ibis-git-shell.dll");
  auto found = module_symbol(kernel, "GetTickCount");
  ASSERT_TRUE(found) << found.error();
  EXPECT_NE(*found, nullptr);
  auto no_symbol = module_symbol(kernel, "NoSuchFunctionHere");
  ASSERT_FALSE(no_symbol);
  EXPECT_THAT(no_symbol.error(), ::testing::StartsWith("no NoSuchFunctionHere in "));
  testing::TempDir dir;
  auto no_file = module_symbol(dir / "missing.dll", "x");
  ASSERT_FALSE(no_file);
  EXPECT_THAT(no_file.error(), ::testing::StartsWith("cannot load "));
}

TEST(Thread, RunsWorkOnABigStack) {
  bool ran = false;
  // The stack reserves 8 MiB and the work uses a 6 MiB local array. volatile keeps the writes from
  // being dropped, and touching both ends uses the whole span.
  EXPECT_TRUE(run_with_stack(8u << 20, [&ran] {
    volatile char big[6u << 20];  // more than the default 1 MiB of a Windows thread
    big[0] = 1;
    big[sizeof big - 1] = 1;
    ran = big[0] == 1;
  }));
  EXPECT_TRUE(ran);
}

// Only web pages and folders are opened; anything else would be run by the shell.
TEST(Opener, RefusesWhatIsNotAPageOrAFolder) {
  testing::TempDir dir;
  testing::write_file(dir / "tool.exe", "MZ");
  // Schemes other than web pages are refused with "Cannot open" and the text as given, and so are
  // a bare word, a file URL naming a server and a malformed percent escape.
  EXPECT_EQ(open_url("ftp://example.com/x").error(), "Cannot open ftp://example.com/x");
  EXPECT_EQ(open_url("calc").error(), "Cannot open calc");
  // An existing program file is refused with its own message, since only folders are opened.
  EXPECT_THAT(open_url(path_text(dir / "tool.exe")).error(), ::testing::StartsWith("Only folders are opened: "));
  EXPECT_EQ(open_url("file://server/share").error(), "Cannot open file://server/share");
  EXPECT_EQ(open_url("file:///C:/bad%zz").error(), "Cannot open file:///C:/bad%zz");
  EXPECT_FALSE(open_url(path_text(dir / "missing")));
}

}  // namespace
}  // namespace ibis::platform
