#pragma once
// Test support: an HTTPS server on 127.0.0.1 with a certificate made at start, answering GET
// requests from a table of canned replies, one connection at a time, until it is destroyed.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fd.h"

namespace ibis::update::loopback {

struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::string> headers;  // extra "Name: value" lines
  // The connection is dropped after this many bytes of the body (its whole length still announced).
  std::size_t cut_after = static_cast<std::size_t>(-1);
};

class HttpsServer {
 public:
  // Writes the self-signed certificate (its own CA) to `folder`/ca.pem.
  explicit HttpsServer(const std::filesystem::path& folder);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void serve(const std::string& path, Reply reply);
  std::string base() const;  // "https://127.0.0.1:<port>"
  const std::filesystem::path& ca_file() const { return ca_file_; }
  std::vector<std::string> requests() const;  // the paths asked for, in order

 private:
  struct Tls;
  void run();
  void answer(int fd);

  std::filesystem::path ca_file_;
  std::unique_ptr<Tls> tls_;
  platform::Fd listener_;
  unsigned port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> requests_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ibis::update::loopback
