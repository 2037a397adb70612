// The client's only Beast unit (slow to compile: keep it small and stable).
#include "protocol/transport.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace qv::protocol {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

constexpr std::size_t kReadChunk = 64 * 1024;

// Cuts the socket when `limit` passes before `disarm`.
class Watchdog {
 public:
  Watchdog(asio::any_io_executor ex, std::chrono::milliseconds limit, std::function<void()> on_expiry)
      : state_(std::make_shared<State>(ex)) {
    state_->timer.expires_after(limit);
    state_->timer.async_wait([s = state_, f = std::move(on_expiry)](const boost::system::error_code& ec) {
      if (!ec && !s->disarmed) {
        s->fired = true;
        f();
      }
    });
  }
  ~Watchdog() { disarm(); }
  void disarm() {
    state_->disarmed = true;
    state_->timer.cancel();
  }
  bool fired() const { return state_->fired; }

 private:
  struct State {
    explicit State(asio::any_io_executor ex) : timer(ex) {}
    asio::steady_timer timer;
    bool disarmed = false;
    bool fired = false;
  };
  std::shared_ptr<State> state_;
};

template <class WsStream>
class BeastTransport final : public Transport, public std::enable_shared_from_this<BeastTransport<WsStream>> {
 public:
  template <class... Args>
  BeastTransport(const ClientOptions& options, Args&&... args)
      : options_(options), ws_(std::forward<Args>(args)...) {}

  WsStream& ws() { return ws_; }

  // Best-effort: a buffer size the system refuses leaves its own.
  void tune_socket() {
    if (options_.socket_send_buffer <= 0) return;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().set_option(asio::socket_base::send_buffer_size(options_.socket_send_buffer),
                                                      ec);
  }

  void configure() {
    websocket::stream_base::timeout t{};
    t.handshake_timeout = options_.timings.handshake_timeout;
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_.set_option(t);
    ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
      req.set(beast::http::field::user_agent, "Quillvox");
    }));
    // Our own limit is applied per message in read(), skipping what is larger.
    ws_.read_message_max(0);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (!control_) return;
      if (kind == websocket::frame_type::pong) control_(Control::Pong);
      else if (kind == websocket::frame_type::ping) control_(Control::Ping);
    });
  }

  asio::awaitable<TransportEvent> read() override {
    auto self = this->shared_from_this();
    std::string message;
    std::size_t total = 0;
    bool oversize = false;
    do {
      beast::flat_buffer buffer;
      beast::error_code ec;
      std::size_t n = co_await ws_.async_read_some(buffer, kReadChunk, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return end_event(ec);
      total += n;
      if (!oversize && total > options_.timings.max_message_bytes) {
        oversize = true;
        std::string().swap(message);
      }
      if (!oversize) message += beast::buffers_to_string(buffer.data());
    } while (!ws_.is_message_done());
    if (oversize) co_return TransportEvent{TransportEvent::Kind::Oversize, {}, 0, total};
    co_return TransportEvent{ws_.got_text() ? TransportEvent::Kind::Text : TransportEvent::Kind::Binary,
                             std::move(message), 0, total};
  }

  asio::awaitable<std::optional<std::string>> write(bool binary, std::string data) override {
    auto self = this->shared_from_this();
    Watchdog dog(ws_.get_executor(), options_.timings.write_timeout, [w = this->weak_from_this()] {
      if (auto s = w.lock()) s->abort();
    });
    ws_.binary(binary);
    beast::error_code ec;
    co_await ws_.async_write(asio::buffer(data), asio::redirect_error(asio::use_awaitable, ec));
    dog.disarm();
    if (dog.fired()) co_return std::string("write timed out");
    if (ec) co_return ec.message();
    co_return std::nullopt;
  }

  asio::awaitable<void> close(std::uint16_t code) override {
    auto self = this->shared_from_this();
    if (closing_) co_return;
    closing_ = true;
    Watchdog dog(ws_.get_executor(), options_.timings.close_timeout, [w = this->weak_from_this()] {
      if (auto s = w.lock()) s->abort();
    });
    beast::error_code ec;
    if (ws_.is_open())
      co_await ws_.async_close(websocket::close_reason(code), asio::redirect_error(asio::use_awaitable, ec));
    dog.disarm();
    abort();
  }

  void abort() override {
    closing_ = true;
    beast::error_code ec;
    auto& sock = beast::get_lowest_layer(ws_).socket();
    if (sock.is_open()) {
      sock.shutdown(tcp::socket::shutdown_both, ec);
      sock.close(ec);
    }
  }

  void set_control_handler(std::function<void(Control)> handler) override { control_ = std::move(handler); }

 private:
  TransportEvent end_event(const beast::error_code& ec) {
    if (ec == websocket::error::closed) {
      if (closing_) return {TransportEvent::Kind::Ended, {}, 0, 0};
      auto reason = ws_.reason();
      return {TransportEvent::Kind::Closed, std::string(reason.reason.c_str()), reason.code, 0};
    }
    if (closing_ || ec == asio::error::eof || ec == beast::http::error::end_of_stream)
      return {TransportEvent::Kind::Ended, {}, 0, 0};
    return {TransportEvent::Kind::Error, ec.message(), 0, 0};
  }

  ClientOptions options_;
  WsStream ws_;
  std::function<void(Control)> control_;
  bool closing_ = false;
};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

std::string step_error(const char* step, const beast::error_code& ec, bool timed_out) {
  if (timed_out) return std::string(step) + ": timed out";
  return std::string(step) + ": " + ec.message();
}

template <class T>
asio::awaitable<std::expected<std::shared_ptr<Transport>, std::string>> finish_open(std::shared_ptr<T> t,
                                                                                   const WsUrl& url,
                                                                                   tcp::resolver& resolver,
                                                                                   Watchdog& dog) {
  beast::error_code ec;
  auto& lowest = beast::get_lowest_layer(t->ws());
  auto endpoints =
      co_await resolver.async_resolve(url.host, url.port, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(step_error("resolve", ec, dog.fired()));
  co_await lowest.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec || dog.fired()) co_return std::unexpected(step_error("connect", ec, dog.fired()));
  t->tune_socket();
  if constexpr (std::is_same_v<T, BeastTransport<TlsWs>>) {
    co_await t->ws().next_layer().async_handshake(ssl::stream_base::client,
                                                   asio::redirect_error(asio::use_awaitable, ec));
    if (ec || dog.fired()) co_return std::unexpected(step_error("TLS handshake", ec, dog.fired()));
  }
  t->configure();
  co_await t->ws().async_handshake(url.host_header, url.target, asio::redirect_error(asio::use_awaitable, ec));
  if (ec || dog.fired()) co_return std::unexpected(step_error("WebSocket handshake", ec, dog.fired()));
  dog.disarm();
  lowest.expires_never();
  co_return std::shared_ptr<Transport>(std::move(t));
}

}  // namespace

asio::awaitable<std::expected<std::shared_ptr<Transport>, std::string>> Transport::open(const WsUrl& url,
                                                                                       const ClientOptions& options) {
  auto ex = co_await asio::this_coro::executor;
  tcp::resolver resolver(ex);
  if (!url.tls) {
    auto t = std::make_shared<BeastTransport<PlainWs>>(options, ex);
    Watchdog dog(ex, options.timings.handshake_timeout, [&resolver, w = std::weak_ptr(t)] {
      resolver.cancel();
      if (auto s = w.lock()) s->abort();
    });
    co_return co_await finish_open(t, url, resolver, dog);
  }

  ssl::context ctx(ssl::context::tls_client);
  beast::error_code ec;
  ctx.set_verify_mode(ssl::verify_peer, ec);
  ctx.set_default_verify_paths(ec);
  if (options.extra_ca_file) {
    ctx.load_verify_file(options.extra_ca_file->string(), ec);
    if (ec) co_return std::unexpected("TLS setup: " + ec.message());
  }
  auto t = std::make_shared<BeastTransport<TlsWs>>(options, ex, ctx);
  auto& tls = t->ws().next_layer();
  if (!url.host_is_ip && !SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str()))
    co_return std::unexpected(std::string("TLS setup: cannot set the server name"));
  tls.set_verify_callback(ssl::host_name_verification(url.host));
  Watchdog dog(ex, options.timings.handshake_timeout, [&resolver, w = std::weak_ptr(t)] {
    resolver.cancel();
    if (auto s = w.lock()) s->abort();
  });
  co_return co_await finish_open(t, url, resolver, dog);
}

}  // namespace qv::protocol
