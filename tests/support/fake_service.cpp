// The fake service's only Beast unit. Everything runs on one io thread; the
// public members lock `mutex` for the records and post actions to that thread.
#include "support/fake_service.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "runtime/clock.hpp"

namespace qv::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using nlohmann::json;

std::uint64_t epoch_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

struct Outgoing {
  enum Kind { Text, Binary, Close, Drop } kind;
  std::string data;
  std::uint16_t code = 1000;
};

}  // namespace

struct ConnBase {
  int id = 0;
  std::string session;
  // Guarded by Impl::mutex.
  std::optional<std::string> round;
  bool ended = false;
  bool server_closed = false;
  std::optional<std::uint16_t> client_close_code;
  int pings = 0;  // io thread only
  virtual ~ConnBase() = default;
  virtual void post(Outgoing o) = 0;
};

struct FakeService::Impl {
  FakeServiceOptions options;
  ssl::context tls{ssl::context::tls_server};
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<ReceivedFrame> frames;
  std::set<std::size_t> returned;
  std::vector<std::shared_ptr<ConnBase>> conns;
  int open = 0;
  int attempts = 0;
  std::atomic<bool> stalled{false};
  std::optional<HandshakeInfo> handshake;

  void notify() { changed.notify_all(); }
  std::shared_ptr<ConnBase> newest() const {
    std::lock_guard lock(mutex);
    return conns.empty() ? nullptr : conns.back();
  }
  void on_text(ConnBase& conn, const std::string& data);
  void answer_ping(ConnBase& conn);
};

namespace {

template <class WsStream>
struct Conn : ConnBase, std::enable_shared_from_this<Conn<WsStream>> {
  FakeService::Impl* service;
  WsStream ws;
  std::deque<Outgoing> out;  // io thread only
  bool writing = false;

  template <class... Args>
  Conn(FakeService::Impl* s, Args&&... args) : service(s), ws(std::forward<Args>(args)...) {}

  void post(Outgoing o) override {
    asio::post(ws.get_executor(), [self = this->shared_from_this(), o = std::move(o)]() mutable {
      self->out.push_back(std::move(o));
      if (!self->writing) {
        self->writing = true;
        asio::co_spawn(self->ws.get_executor(), self->drain(), asio::detached);
      }
    });
  }

  asio::awaitable<void> drain() {
    auto self = this->shared_from_this();
    beast::error_code ec;
    while (!out.empty()) {
      Outgoing o = std::move(out.front());
      out.pop_front();
      switch (o.kind) {
        case Outgoing::Text:
        case Outgoing::Binary:
          ws.text(o.kind == Outgoing::Text);
          co_await ws.async_write(asio::buffer(o.data), asio::redirect_error(asio::use_awaitable, ec));
          break;
        case Outgoing::Close: {
          {
            std::lock_guard lock(service->mutex);
            server_closed = true;
          }
          co_await ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(o.code), o.data),
                                  asio::redirect_error(asio::use_awaitable, ec));
          break;
        }
        case Outgoing::Drop: {
          {
            std::lock_guard lock(service->mutex);
            server_closed = true;
          }
          auto& sock = beast::get_lowest_layer(ws).socket();
          sock.set_option(asio::socket_base::linger(true, 0), ec);
          sock.close(ec);
          break;
        }
      }
      if (ec) out.clear();
    }
    writing = false;
  }

  asio::awaitable<void> keepalive(std::chrono::milliseconds period) {
    auto self = this->shared_from_this();
    asio::steady_timer timer(ws.get_executor());
    for (;;) {
      timer.expires_after(period);
      beast::error_code ec;
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      {
        std::lock_guard lock(service->mutex);
        if (ended) co_return;
      }
      post({Outgoing::Text, json{{"type", "PING"}, {"session_id", session}, {"timestamp", epoch_ms()}}.dump()});
    }
  }

  asio::awaitable<void> run(std::string sni) {
    auto self = this->shared_from_this();
    beast::error_code ec;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    co_await http::async_read(ws.next_layer(), buffer, request, asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) {
      HandshakeInfo info{std::string(request.target()), {}, std::move(sni)};
      for (const auto& field : request)
        info.headers += fmt::format("{}: {}\n", std::string(field.name_string()), std::string(field.value()));
      {
        std::lock_guard lock(service->mutex);
        service->handshake = std::move(info);
      }
      beast::get_lowest_layer(ws).expires_never();
      if (!service->options.answer_upgrade) {
        // Hang: wait for the peer to give up and close.
        char byte;
        co_await beast::get_lowest_layer(ws).socket().async_read_some(
            asio::buffer(&byte, 1), asio::redirect_error(asio::use_awaitable, ec));
        std::lock_guard lock(service->mutex);
        ended = true;
        service->notify();
        co_return;
      }
      websocket::stream_base::timeout t{};
      t.handshake_timeout = std::chrono::seconds(10);
      t.idle_timeout = websocket::stream_base::none();
      t.keep_alive_pings = false;
      ws.set_option(t);
      co_await ws.async_accept(request, asio::redirect_error(asio::use_awaitable, ec));
    }
    if (!ec) {
      {
        std::lock_guard lock(service->mutex);
        ++service->open;
      }
      service->notify();
      for (;;) {
        while (service->stalled) {
          asio::steady_timer pause(ws.get_executor(), std::chrono::milliseconds(2));
          co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        beast::flat_buffer b;
        co_await ws.async_read(b, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        std::string data = beast::buffers_to_string(b.data());
        bool binary = ws.got_binary();
        // A frame becomes visible once the service has acted on it, so a
        // test that saw START_MIC also sees its round.
        if (!binary) service->on_text(*this, data);
        {
          std::lock_guard lock(service->mutex);
          service->frames.push_back({id, binary, data});
        }
        service->notify();
      }
      std::lock_guard lock(service->mutex);
      --service->open;
      if (ec == websocket::error::closed && !server_closed) client_close_code = ws.reason().code;
    }
    {
      std::lock_guard lock(service->mutex);
      ended = true;
    }
    service->notify();
  }
};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

json server_frame(const char* type, const std::string& session) {
  return json{{"type", type}, {"session_id", session}, {"timestamp", epoch_ms()}};
}

asio::awaitable<void> accept_loop(FakeService::Impl* s) {
  for (;;) {
    beast::error_code ec;
    tcp::socket socket = co_await s->acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    int id;
    int attempt;
    {
      std::lock_guard lock(s->mutex);
      id = static_cast<int>(s->conns.size()) + 1;
      attempt = ++s->attempts;
    }
    if (s->options.refuse && s->options.refuse(attempt)) {
      socket.set_option(asio::socket_base::linger(true, 0), ec);
      socket.close(ec);
      s->notify();
      continue;
    }
    std::string session = id == 1 ? s->options.session_id : fmt::format("{}-{}", s->options.session_id, id);
    if (s->options.tls) {
      auto conn = std::make_shared<Conn<TlsWs>>(s, std::move(socket), s->tls);
      conn->id = id;
      conn->session = session;
      {
        std::lock_guard lock(s->mutex);
        s->conns.push_back(conn);
      }
      asio::co_spawn(s->io, [conn]() -> asio::awaitable<void> {
        beast::error_code hec;
        beast::get_lowest_layer(conn->ws).expires_after(std::chrono::seconds(10));
        co_await conn->ws.next_layer().async_handshake(ssl::stream_base::server,
                                                        asio::redirect_error(asio::use_awaitable, hec));
        if (hec) {
          std::lock_guard lock(conn->service->mutex);
          conn->ended = true;
          conn->service->notify();
          co_return;
        }
        const char* name = SSL_get_servername(conn->ws.next_layer().native_handle(), TLSEXT_NAMETYPE_host_name);
        co_await conn->run(name ? name : "");
      }, asio::detached);
    } else {
      auto conn = std::make_shared<Conn<PlainWs>>(s, std::move(socket));
      conn->id = id;
      conn->session = session;
      {
        std::lock_guard lock(s->mutex);
        s->conns.push_back(conn);
      }
      asio::co_spawn(s->io, conn->run(""), asio::detached);
    }
    s->notify();
  }
}

}  // namespace

void FakeService::Impl::on_text(ConnBase& conn, const std::string& data) {
  json frame = json::parse(data, nullptr, false);
  if (!frame.is_object() || !frame.contains("type") || !frame["type"].is_string()) return;
  const std::string type = frame["type"];
  const json payload = frame.value("payload", json::object());
  if (type == "AUTH") {
    const AuthReply auth = options.auth_for ? options.auth_for(conn.id) : options.auth;
    switch (auth) {
      case AuthReply::Accept: {
        json reply = server_frame("AUTH_SUCCESS", conn.session);
        if (options.device_id) reply["payload"] = json{{"device_id", *options.device_id}};
        conn.post({Outgoing::Text, reply.dump()});
        break;
      }
      case AuthReply::AcceptWithoutSession:
        conn.post({Outgoing::Text, json{{"type", "AUTH_SUCCESS"}, {"timestamp", epoch_ms()}}.dump()});
        break;
      case AuthReply::Reject: {
        json reply{{"type", "AUTH_FAILED"}, {"timestamp", epoch_ms()}};
        if (options.reject_message) reply["payload"] = json{{"message", *options.reject_message}};
        conn.post({Outgoing::Text, reply.dump()});
        break;
      }
      case AuthReply::Silent: break;
      case AuthReply::Close: conn.post({Outgoing::Close, "authentication rejected", 4001}); break;
      case AuthReply::Drop: conn.post({Outgoing::Drop, {}}); break;
    }
    bool accepted = auth == AuthReply::Accept || auth == AuthReply::AcceptWithoutSession;
    if (accepted && options.ping_every.count() > 0) {
      // The keepalive runs on the connection's own executor.
      if (auto* plain = dynamic_cast<Conn<PlainWs>*>(&conn))
        asio::co_spawn(io, plain->keepalive(options.ping_every), asio::detached);
      else if (auto* tls_conn = dynamic_cast<Conn<TlsWs>*>(&conn))
        asio::co_spawn(io, tls_conn->keepalive(options.ping_every), asio::detached);
    }
  } else if (type == "START_MIC") {
    {
      std::lock_guard lock(mutex);
      conn.round = payload.contains("round_id") && payload["round_id"].is_string()
                       ? std::optional<std::string>(payload["round_id"].get<std::string>())
                       : std::nullopt;
    }
    if (options.ready_on_start_mic) conn.post({Outgoing::Text, server_frame("SERVER_READY", conn.session).dump()});
  } else if (type == "STOP_MIC" && options.transcript_on_stop) {
    std::optional<std::string> round;
    {
      std::lock_guard lock(mutex);
      round = conn.round;
    }
    json partial = server_frame("ASR_PARTIAL", conn.session);
    partial["payload"] = json{{"text", *options.transcript_on_stop}, {"is_final", true}, {"event_type", "FINAL"}};
    json refined = server_frame("LLM_REFINED", conn.session);
    refined["payload"] = json{{"raw_text", *options.transcript_on_stop}, {"refined_text", *options.transcript_on_stop}};
    if (round) {
      partial["payload"]["round_id"] = *round;
      refined["payload"]["round_id"] = *round;
    }
    conn.post({Outgoing::Text, partial.dump()});
    conn.post({Outgoing::Text, refined.dump()});
  } else if (type == "PING") {
    answer_ping(conn);
  }
  if (options.on_client_text) options.on_client_text(frame);
}

void FakeService::Impl::answer_ping(ConnBase& conn) {
  std::string pong = server_frame("PONG", conn.session).dump();
  const auto delay = options.pong_delay ? options.pong_delay(++conn.pings) : std::chrono::milliseconds(0);
  if (!delay) return;
  if (delay->count() == 0) return conn.post({Outgoing::Text, std::move(pong)});
  std::weak_ptr<ConnBase> weak;
  {
    std::lock_guard lock(mutex);
    weak = conns[static_cast<std::size_t>(conn.id - 1)];
  }
  options.clock->schedule_after(*delay, [weak, pong = std::move(pong)]() mutable {
    if (auto c = weak.lock()) c->post({Outgoing::Text, std::move(pong)});
  });
}

FakeService::FakeService(FakeServiceOptions options) : impl_(std::make_shared<Impl>()) {
  if (options.pong_delay && !options.clock) throw std::invalid_argument("FakeService: pong_delay needs a clock");
  impl_->options = std::move(options);
  if (impl_->options.tls) {
    impl_->tls.use_certificate_chain_file(impl_->options.cert_file);
    impl_->tls.use_private_key_file(impl_->options.key_file, ssl::context::pem);
  }
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), impl_->options.port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  // Accepted sockets inherit it, before their window is first advertised.
  if (impl_->options.receive_buffer > 0)
    impl_->acceptor.set_option(asio::socket_base::receive_buffer_size(impl_->options.receive_buffer));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  asio::co_spawn(impl_->io, accept_loop(impl_.get()), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

FakeService::~FakeService() {
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t FakeService::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string FakeService::url(std::string_view host) const {
  return fmt::format("{}://{}:{}/ws/audio", impl_->options.tls ? "wss" : "ws", host, port());
}

std::optional<json> FakeService::wait_for_text(std::string_view type, std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  std::optional<json> found;
  impl_->changed.wait_for(lock, timeout, [&] {
    for (std::size_t i = 0; i < impl_->frames.size(); ++i) {
      const auto& f = impl_->frames[i];
      if (f.binary || impl_->returned.count(i)) continue;
      json j = json::parse(f.data, nullptr, false);
      if (j.is_object() && j.value("type", "") == type) {
        impl_->returned.insert(i);
        found = std::move(j);
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<ReceivedFrame> FakeService::frames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}

int FakeService::text_frames(std::string_view text) const {
  std::lock_guard lock(impl_->mutex);
  int n = 0;
  for (const auto& f : impl_->frames) n += !f.binary && f.data.find(text) != std::string::npos;
  return n;
}

int FakeService::binary_frames() const {
  std::lock_guard lock(impl_->mutex);
  int n = 0;
  for (const auto& f : impl_->frames) n += f.binary ? 1 : 0;
  return n;
}

std::string FakeService::current_session() const {
  auto c = impl_->newest();
  return c ? c->session : std::string();
}

std::optional<std::string> FakeService::current_round() const {
  auto c = impl_->newest();
  std::lock_guard lock(impl_->mutex);
  return c ? c->round : std::nullopt;
}

bool FakeService::wait_for_connections(int accepted, std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return static_cast<int>(impl_->conns.size()) >= accepted; });
}

int FakeService::connections_open() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->open;
}

int FakeService::connection_attempts() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->attempts;
}

int FakeService::connections_accepted() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(impl_->conns.size());
}

std::optional<HandshakeInfo> FakeService::last_handshake() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->handshake;
}

void FakeService::send_text(std::string frame) {
  if (auto c = impl_->newest()) c->post({Outgoing::Text, std::move(frame)});
}

void FakeService::send_json(const json& frame) { send_text(frame.dump()); }

void FakeService::send_binary(std::string bytes) {
  if (auto c = impl_->newest()) c->post({Outgoing::Binary, std::move(bytes)});
}

void FakeService::close(std::uint16_t code, std::string reason) {
  if (auto c = impl_->newest()) c->post({Outgoing::Close, std::move(reason), code});
}

void FakeService::drop() {
  if (auto c = impl_->newest()) c->post({Outgoing::Drop, {}});
}

void FakeService::stall_reads(bool stalled) { impl_->stalled = stalled; }

bool FakeService::wait_for_close(std::chrono::milliseconds timeout) {
  auto c = impl_->newest();
  if (!c) return false;
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return c->ended; });
}

std::optional<std::uint16_t> FakeService::client_close_code() const {
  auto c = impl_->newest();
  std::lock_guard lock(impl_->mutex);
  return c ? c->client_close_code : std::nullopt;
}

}  // namespace qv::test
