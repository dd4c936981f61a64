/*
 * Runs an HTTP or HTTPS server inside the test process and answers from a table of handlers keyed
 * by method and path. httplib passes every GET, POST, PUT and DELETE to one function, which
 * records the request, looks up its handler, waits out the delays and then sends the body whole or
 * piece by piece. Handlers run on httplib's threads while the test thread adds routes and reads
 * requests, so a mutex guards both tables. The held and reverse-order replies are handlers too:
 * they block a server thread on a condition variable until the test or another request lets them
 * go on.
 */
#include "support/web_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "common/text.h"
#include "support/run_program.h"

namespace testing_support {

namespace {

// The test CA and the server certificate it signs, made once per process with OpenSSL.
struct TestCertificates {
  std::filesystem::path folder;
  std::filesystem::path ca_file, cert_file, key_file;

  // Two separate keys: the CA's signs both certificates, while the server's goes into its own
  // certificate and is the only private key written to disk. The CA comes first because the server
  // certificate takes its issuer name from it.
  TestCertificates() {
    folder = make_temp_dir("quellorin-test-ca");
    ca_file = folder / "ca.pem";
    cert_file = folder / "server.pem";
    key_file = folder / "server-key.pem";
    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    EVP_PKEY* server_key = EVP_EC_gen("P-256");
    if (!ca_key || !server_key) throw std::runtime_error("test CA: key generation failed");
    X509* ca = make_certificate(ca_key, nullptr, ca_key, "Quellorin Test CA", 1);
    X509* server = make_certificate(server_key, ca, ca_key, "127.0.0.1", 2);
    write_pem(ca_file, [&](FILE* f) { return PEM_write_X509(f, ca); });
    write_pem(cert_file, [&](FILE* f) { return PEM_write_X509(f, server); });
    write_pem(key_file,
              [&](FILE* f) { return PEM_write_PrivateKey(f, server_key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(server_key);
    EVP_PKEY_free(ca_key);
  }
  // Runs at process exit, as the one instance is a function's static; the error code keeps a
  // failed removal from throwing out of a destructor.
  ~TestCertificates() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // X509_add_ext stores a copy, so the extension made here is freed in either case; position -1
  // appends it.
  static void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (!ext) throw std::runtime_error("test CA: bad extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }

  // A CA certificate when `issuer` is null (self-signed), else a server certificate for the
  // loopback test hosts.
  static X509* make_certificate(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, const char* common_name,
                                long serial) {
    X509* cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3, the version that allows the extensions added
    // below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago, so that a clock slightly behind still accepts it, until 30 days from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
    // The key must be in place before the "hash" identifier below, which is computed from it.
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                               -1, 0);
    // Without an issuer the certificate names itself, which together with signing by its own key
    // makes it self-signed.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL where to look up values that depend on a certificate: the subject
    // identifier reads this one, and the authority identifier reads the issuer's.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    add_extension(cert, &ctx, NID_subject_key_identifier, "hash");
    if (issuer) {
      add_extension(cert, &ctx, NID_basic_constraints, "CA:FALSE");
      add_extension(cert, &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
      add_extension(cert, &ctx, NID_ext_key_usage, "serverAuth");
      // Clients check the host they connect to against this list, so a new loopback address for
      // tests has to be added here or its HTTPS connections fail the name check.
      add_extension(cert, &ctx, NID_subject_alt_name,
                    "IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,IP:127.0.0.4,IP:127.0.0.5,IP:127.0.0.6,DNS:localhost");
      // Copies the issuer's subject key identifier, so the CA must already carry that extension;
      // it does, since both kinds get it above.
      add_extension(cert, &ctx, NID_authority_key_identifier, "keyid:always");
    } else {
      add_extension(cert, &ctx, NID_basic_constraints, "critical,CA:TRUE");
      add_extension(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers all the fields and extensions set before it.
    if (X509_sign(cert, issuer_key, EVP_sha256()) <= 0) throw std::runtime_error("test CA: signing failed");
    return cert;
  }

  // `write` gets the open file and returns zero on failure, as OpenSSL's PEM writers do; the file
  // is closed before that result is checked, so a failure does not leave it open.
  template <class F>
  static void write_pem(const std::filesystem::path& path, F&& write) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) throw std::runtime_error("test CA: cannot write " + path.string());
    int ok = write(f);
    std::fclose(f);
    if (!ok) throw std::runtime_error("test CA: cannot write " + path.string());
  }
};

// Made on the first call, by an HTTPS server or by ca_file(), so a process that uses only plain
// HTTP generates no keys. Initialisation of a static is thread-safe, and servers in one process
// share the same CA.
const TestCertificates& certificates() {
  static const TestCertificates certs;
  return certs;
}

// Zeros for the filler of large bodies, shared by every reply (pieces up to 4 MiB).
const std::string& zeros() {
  static const std::string bytes(4u << 20, '\0');
  return bytes;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hex digits after it stays as it is: "a%20b+c" gives "a b c", while "50%" and
// "%zz" come back unchanged.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Empty parts are skipped and a part without '=' gets an empty value: "a=1&&b" gives ("a","1") and
// ("b",""). Repeated names are kept as separate pairs.
std::vector<std::pair<std::string, std::string>> decode_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first '=' splits, so "a=b=c" gives the value "b=c". The split comes before
    // decoding, so an encoded %3D or %26 cannot be taken for a separator.
    std::size_t eq = pair.find('=');
    pairs.emplace_back(form_decode(pair.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1)));
  }
  return pairs;
}

}  // namespace

// Only the wanted name is lowered here, as the recorded names were already lowered when the
// request came in.
std::string RecordedRequest::header(std::string_view name) const {
  std::string lower = common::ascii_lower(name);
  for (const auto& [n, v] : headers) {
    if (n == lower) return v;
  }
  return "";
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  std::string lower = common::ascii_lower(name);
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == lower; }));
}

WebReply json_reply(std::string body, int status) {
  WebReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

WebReply text_reply(std::string body, std::string content_type) {
  WebReply r;
  r.content_type = std::move(content_type);
  r.body = std::move(body);
  return r;
}

WebReply status_reply(int status, std::string body, std::string content_type) {
  WebReply r;
  r.status = status;
  r.content_type = std::move(content_type);
  r.body = std::move(body);
  return r;
}

WebReply redirect_reply(std::string location, int status) {
  WebReply r = status_reply(status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

struct WebServer::Impl {
  using Handler = std::function<WebReply(const RecordedRequest&)>;

  // The server's callbacks and its thread hold a plain pointer to this object, which therefore has
  // to outlive them; the destructor joins the thread for that reason.
  Scheme scheme;
  std::string address;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  // Filled in by the socket options callback during binding, and needed afterwards to call
  // listen() a second time.
  int listen_socket = -1;
  // This flag and the delay are atomic because httplib's threads read them without taking the
  // mutex.
  std::atomic<bool> stopping{false};
  std::atomic<std::chrono::milliseconds::rep> reply_delay_ms{0};
  // Guards `routes` and `requests`, and is never held while a handler runs.
  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::vector<RecordedRequest> requests;

  // Sleeps in small steps so that a stopping server does not wait out a long pause.
  bool pause(std::chrono::milliseconds total) {
    auto until = std::chrono::steady_clock::now() + total;
    while (std::chrono::steady_clock::now() < until) {
      if (stopping) return false;
      // A total under 10 ms sleeps in steps of its own length, so short pauses are not rounded up
      // to 10 ms.
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(std::chrono::milliseconds(10), total));
    }
    // True when the whole pause passed, false when the server is stopping and the caller should
    // give up; a zero pause only checks the flag.
    return !stopping;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    // The query is cut from the raw target, still encoded; `path` comes without it.
    if (auto q = req.target.find('?'); q != std::string::npos) rec.query = req.target.substr(q + 1);
    rec.query_pairs = decode_query(rec.query);
    for (const auto& [name, value] : req.headers) rec.headers.emplace_back(common::ascii_lower(name), value);
    rec.body = req.body;
    Handler handler;
    {
      std::lock_guard lock(mutex);
      // Recorded before the lookup and the delays, so unrouted and still waiting requests are in
      // the list too.
      requests.push_back(rec);
      auto it = routes.find({req.method, req.path});
      // The handler is copied so that it can run after the lock is gone: one that blocks, as a
      // held reply does, would otherwise stop all other requests, and one that calls route() or
      // requests() would deadlock.
      if (it != routes.end()) handler = it->second;
    }
    WebReply reply = handler ? handler(rec) : status_reply(404, "Not Found");
    // The two delays add up: a server delay of 50 ms and a head delay of 20 ms make 70 ms. When
    // the server is stopping, the reply's own status and body are dropped.
    if (!pause(std::chrono::milliseconds(reply_delay_ms.load()) + reply.head_delay)) return;
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    // A changed piece_size alone does not make a reply streamed; it counts only once one of these
    // is set.
    bool streamed = reply.chunked || reply.declared_length || reply.filler_bytes > 0 || reply.piece_delay.count() > 0;
    if (!streamed) {
      res.set_content(reply.body, reply.content_type);
      return;
    }
    // httplib calls the providers after this function has returned, so the reply moves into shared
    // ownership, held by the lambdas. `reply` must not be read from here on.
    auto shared = std::make_shared<WebReply>(std::move(reply));
    std::uint64_t total = shared->body.size() + shared->filler_bytes;
    // The next piece from `offset` on, at most `limit` bytes: the body's own bytes, then zeros.
    auto write_piece = [this, shared, total](std::size_t offset, std::size_t limit, httplib::DataSink& sink) {
      // The first piece goes out without a pause, so the delay falls between pieces; returning
      // false ends the transfer.
      if (offset > 0 && !pause(shared->piece_delay)) return false;
      // Callers must pass an offset below `total`, or the subtraction wraps around. With a 10-byte
      // body, 100000 filler bytes and the default piece size, the first piece is 10 body bytes and
      // 65526 zeros, and the second is the remaining 34474 zeros.
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({total - offset, shared->piece_size, limit}));
      // Filler goes out from one buffer of zeros: a fresh piece of hundreds of MiB, allocated,
      // cleared and copied for every write, took the CPU a loaded machine did not have.
      if (offset >= shared->body.size() && n <= zeros().size()) return sink.write(zeros().data(), n);
      std::string piece;
      piece.reserve(n);
      // append stops at the body's end when fewer than n bytes are left there, and the resize
      // fills the rest with zeros.
      if (offset < shared->body.size()) piece.append(shared->body, offset, n);
      piece.resize(n, '\0');
      return sink.write(piece.data(), piece.size());
    };
    if (shared->chunked) {
      res.set_chunked_content_provider(shared->content_type,
                                       [write_piece, total](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset >= total) {
                                           // Sends the closing chunk, by which the client knows
                                           // that the body is complete.
                                           sink.done();
                                           return true;
                                         }
                                         return write_piece(offset, SIZE_MAX, sink);
                                       });
    } else {
      // With 100 declared and 60 real bytes, the provider is asked again at offset 60 and refuses,
      // which closes the connection. With 40 declared, httplib's `length` keeps the piece within
      // 40 and the rest is not sent.
      std::uint64_t declared = shared->declared_length.value_or(total);
      res.set_content_provider(static_cast<std::size_t>(declared), shared->content_type,
                               [write_piece, total](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 if (offset >= total) return false;  // the body ends short: close
                                 return write_piece(offset, length, sink);
                               });
    }
  }
};

WebServer::WebServer(Scheme scheme, std::string address) : WebServer(scheme, std::move(address), 0) {}

WebServer::WebServer(Scheme scheme, std::uint16_t port) : WebServer(scheme, "127.0.0.1", port) {}

// The order matters: the options must be set before binding, and binding and listening must
// succeed before the thread starts, so that each failure is thrown to the caller with no thread
// left to join.
WebServer::WebServer(Scheme scheme, std::string address, std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  impl_->scheme = scheme;
  impl_->address = std::move(address);
  if (scheme == Scheme::Https) {
    const auto& certs = certificates();
    impl_->server = std::make_unique<httplib::SSLServer>(certs.cert_file.c_str(), certs.key_file.c_str());
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  // An HTTPS server is not valid when its certificate or key could not be loaded.
  if (!impl_->server->is_valid()) throw std::runtime_error("web server: not valid");
  // Large bodies to a client on a loaded machine: httplib's 5 s would end them midway.
  impl_->server->set_write_timeout(60, 0);
  // Real services keep a connection for far more than httplib's five requests; a test of many
  // requests would otherwise pay a TLS handshake every fifth one.
  impl_->server->set_keep_alive_max_count(1000);
  // Without it a small reply written in two pieces waits for the client's delayed ACK (~40 ms a
  // request), which no real service makes its clients pay.
  impl_->server->set_tcp_nodelay(true);
  // A kept-alive connection holds one of httplib's threads (8 on 8 cores) until it closes, so a
  // client with more connections than that would wait seconds for a thread.
  impl_->server->new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Setting this callback replaces httplib's default one, so the default options are applied by
  // hand before the socket is kept for listen() below.
  impl_->server->set_socket_options([impl = impl_.get()](socket_t sock) {
    httplib::default_socket_options(sock);
    impl->listen_socket = sock;
  });
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  // One pattern for every path, so that httplib does no routing of its own and unrouted requests
  // are recorded and answered by handle().
  impl_->server->Get(".*", handler);
  impl_->server->Post(".*", handler);
  impl_->server->Put(".*", handler);
  impl_->server->Delete(".*", handler);
  // Port 0 asks the system for a free port. Both ways leave -1 on failure, so one check covers
  // them.
  if (port == 0) {
    impl_->port = impl_->server->bind_to_any_port(impl_->address);
  } else {
    impl_->port = impl_->server->bind_to_port(impl_->address, port) ? port : -1;
  }
  if (impl_->port <= 0) throw std::runtime_error("web server: cannot bind");
  // httplib listens with a backlog of 5: eight connections opened at once on a loaded machine then
  // lose a SYN, and each lost one waits out a one-second retransmission that no real service makes
  // its clients pay. Listening again only widens the queue.
  if (::listen(impl_->listen_socket, 128) != 0) throw std::runtime_error("web server: cannot listen");
  impl_->thread = std::thread([impl = impl_.get()] { impl->server->listen_after_bind(); });
  // stop() does nothing until the accept loop runs, so a server stopped early would never end.
  while (!impl_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The flag is set first so that threads in a pause give up soon, then the accept loop ends and the
// join waits for the threads to finish. The flag does not wake a HeldReply: one still waiting must
// be released before the server is destroyed, or the join does not return.
WebServer::~WebServer() {
  impl_->stopping = true;
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string WebServer::base_url() const {
  return std::string(impl_->scheme == Scheme::Https ? "https" : "http") + "://" + impl_->address + ":" +
         std::to_string(impl_->port);
}

const std::string& WebServer::address() const { return impl_->address; }

std::uint16_t WebServer::port() const { return static_cast<std::uint16_t>(impl_->port); }

const std::filesystem::path& WebServer::ca_file() { return certificates().ca_file; }

void WebServer::route(std::string method, std::string path, WebReply reply) {
  // The stored reply is copied for each request, so handle() can move from its copy and the route
  // can answer again.
  route(std::move(method), std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

// Routes may be added or replaced while the server runs; a request that has already fetched its
// handler keeps the old one.
void WebServer::route(std::string method, std::string path, std::function<WebReply(const RecordedRequest&)> reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{std::move(method), std::move(path)}] = std::move(reply);
}

// Read once per reply when its pause begins, so a pause already under way keeps its length.
void WebServer::set_reply_delay(std::chrono::milliseconds delay) { impl_->reply_delay_ms = delay.count(); }

// Returns a copy made under the lock, so the test can walk through it while further requests
// arrive.
std::vector<RecordedRequest> WebServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// Shared by the object and its handlers, so a request that wakes as the HeldReply is destroyed
// still has its mutex and reply.
struct HeldReply::State {
  WebReply reply;
  std::mutex mutex;
  std::condition_variable changed;
  // Both flags only ever go from false to true. A release before the first request is therefore
  // remembered, and that request does not wait.
  bool asked = false;
  bool released = false;
};

HeldReply::HeldReply(WebReply reply) : state_(std::make_shared<State>()) { state_->reply = std::move(reply); }

// A request still held must answer, or the server's thread would never end.
HeldReply::~HeldReply() { release(); }

std::function<WebReply(const RecordedRequest&)> HeldReply::handler() const {
  return [state = state_](const RecordedRequest&) {
    std::unique_lock lock(state->mutex);
    if (!state->asked) {
      state->asked = true;
      state->changed.notify_all();
      // Waiting gives up the mutex, so later requests can enter, find `asked` set and answer while
      // the first is held.
      state->changed.wait(lock, [&] { return state->released; });
    }
    return state->reply;
  };
}

// Has no time limit: it blocks until a request reaches the handler, and returns at once if one
// already has.
void HeldReply::wait_until_asked() const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->asked; });
}

void HeldReply::release() const {
  std::lock_guard lock(state_->mutex);
  state_->released = true;
  state_->changed.notify_all();
}

// The replies and the patience are fixed by the constructor; `answered` changes with each request,
// under the mutex.
struct ReverseOrderReplies::State {
  std::vector<WebReply> replies;
  std::chrono::milliseconds patience;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::size_t> answered;
};

ReverseOrderReplies::ReverseOrderReplies(std::vector<WebReply> replies, std::chrono::milliseconds patience)
    : state_(std::make_shared<State>()) {
  state_->replies = std::move(replies);
  state_->patience = patience;
}

// `index` must be below the number of replies, as it is not checked. With three replies, 2 has
// none after it and answers at once, 1 waits for 2, and 0 waits for both.
std::function<WebReply(const RecordedRequest&)> ReverseOrderReplies::handler(std::size_t index) const {
  return [state = state_, index](const RecordedRequest&) {
    std::unique_lock lock(state->mutex);
    // The result is not used: when patience runs out the reply goes out anyway and is noted below,
    // so `answered` then shows the order that really happened.
    state->changed.wait_for(lock, state->patience, [&] {
      for (std::size_t later = index + 1; later < state->replies.size(); ++later) {
        if (std::find(state->answered.begin(), state->answered.end(), later) == state->answered.end()) return false;
      }
      return true;
    });
    // Noted as the handler ends, before the reply is written to the connection. A repeated request
    // adds its index again.
    state->answered.push_back(index);
    state->changed.notify_all();
    return state->replies[index];
  };
}

std::vector<std::size_t> ReverseOrderReplies::answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

}  // namespace testing_support
