// Test support (built into the tests only): the loopback HTTPS server of loopback_server.h.
#include "update/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace ibis::update::loopback {

namespace {

template <auto Free>
struct Freer {
  template <class T>
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509_free>>;
using Ctx = std::unique_ptr<SSL_CTX, Freer<SSL_CTX_free>>;
using Ssl = std::unique_ptr<SSL, Freer<SSL_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION_free>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test HTTPS server: ") + what);
}

// A self-signed certificate for 127.0.0.1 that is its own CA.
Cert make_certificate(EVP_PKEY* key) {
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Ibis Git test"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
  const std::pair<int, const char*> extensions[] = {
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_key_usage, "critical,digitalSignature,keyCertSign"},
      {NID_subject_key_identifier, "hash"},
      {NID_subject_alt_name, "IP:127.0.0.1"},
  };
  for (const auto& [nid, value] : extensions) {
    Ext ext(X509V3_EXT_conf_nid(nullptr, &v3, nid, value));
    check(ext && X509_add_ext(cert.get(), ext.get(), -1) == 1, "certificate extension");
  }
  check(X509_sign(cert.get(), key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

bool write_all(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 16));
    const int n = SSL_write(ssl, bytes.data(), chunk);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

struct HttpsServer::Tls {
  Key key;
  Cert cert;
  Ctx ctx;
};

HttpsServer::HttpsServer(const std::filesystem::path& folder) : ca_file_(folder / "ca.pem"), tls_(std::make_unique<Tls>()) {
  tls_->key.reset(EVP_EC_gen("P-256"));
  check(tls_->key != nullptr, "EVP_EC_gen");
  tls_->cert = make_certificate(tls_->key.get());
  {
    std::unique_ptr<FILE, Freer<std::fclose>> f(std::fopen(ca_file_.c_str(), "wb"));
    check(f && PEM_write_X509(f.get(), tls_->cert.get()) == 1, "writing ca.pem");
  }
  tls_->ctx.reset(SSL_CTX_new(TLS_server_method()));
  check(tls_->ctx && SSL_CTX_use_certificate(tls_->ctx.get(), tls_->cert.get()) == 1 &&
            SSL_CTX_use_PrivateKey(tls_->ctx.get(), tls_->key.get()) == 1,
        "SSL_CTX");

  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  check(listener_.valid(), "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  check(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(::listen(listener_.get(), 8) == 0, "listen");
  socklen_t len = sizeof addr;
  check(::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len) == 0, "getsockname");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { run(); });
}

HttpsServer::~HttpsServer() {
  stop_ = true;
  thread_.join();
}

void HttpsServer::serve(const std::string& path, Reply reply) {
  std::lock_guard lock(mutex_);
  replies_[path] = std::move(reply);
}

std::string HttpsServer::base() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsServer::run() {
  while (!stop_) {
    pollfd p{listener_.get(), POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    platform::Fd conn(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!conn.valid()) continue;
    // Bounded: a client that stops reading or writing cannot hold the server.
    timeval limit{5, 0};
    ::setsockopt(conn.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(conn.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    answer(conn.get());
  }
}

void HttpsServer::answer(int fd) {
  Ssl ssl(SSL_new(tls_->ctx.get()));
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) <= 0) {
    ERR_clear_error();
    return;
  }
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const int n = SSL_read(ssl.get(), buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  // "GET /path HTTP/1.1"
  const auto first = head.find(' ');
  const auto second = first == std::string::npos ? first : head.find(' ', first + 1);
  if (second == std::string::npos) return;
  const std::string path = head.substr(first + 1, second - first - 1);

  Reply reply{404, "not found", {}};
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(path);
    if (auto it = replies_.find(path); it != replies_.end()) reply = it->second;
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n";
  for (const auto& h : reply.headers) out += h + "\r\n";
  out += "\r\n";
  const bool cut = reply.cut_after < reply.body.size();
  const std::string_view sent = std::string_view(reply.body).substr(0, reply.cut_after);
  if (write_all(ssl.get(), out) && write_all(ssl.get(), sent) && !cut) SSL_shutdown(ssl.get());
  ERR_clear_error();
}

}  // namespace ibis::update::loopback
