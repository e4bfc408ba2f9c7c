// Test support: a scripted front on loopback that speaks raw bytes.
//
// Every accepted connection is sent the bytes returned by script(connection_index) and then
// kept open (reads are drained and discarded) until the next connection or Stop. Used to
// feed the client hostile or precisely shaped frames. Threads: one network thread;
// connections() may be read from any thread.
#ifndef CTPSIM_TESTING_RAW_FRONT_H_
#define CTPSIM_TESTING_RAW_FRONT_H_

#include <asio.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "wire_messages.h"

namespace ctpsim::testing {

class RawFront {
 public:
  using Script = std::function<wire::Bytes(int connection)>;

  explicit RawFront(Script script) : script_(std::move(script)) {
    acceptor_.open(asio::ip::tcp::v4());
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~RawFront() { Stop(); }

  void Stop() {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string address() const {
    return "tcp://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  int connections() const { return connections_.load(); }

  // A Hello frame with short intervals and the given request limits.
  static wire::Bytes Hello(std::uint32_t per_second = 0, std::uint32_t pending = 0) {
    wire::Hello hello;
    hello.front_heartbeat_ms = 0;
    hello.client_heartbeat_ms = 0;
    hello.receive_timeout_ms = 0;
    hello.warning_ms = 0;
    hello.reconnect_delay_ms = 100;
    hello.max_requests_per_second = per_second;
    hello.max_pending_requests = pending;
    wire::Bytes out;
    wire::AppendHello(&out, hello);
    return out;
  }

 private:
  struct Connection {
    explicit Connection(asio::io_context& io) : socket(io) {}
    asio::ip::tcp::socket socket;
    wire::Bytes out;
    std::vector<std::uint8_t> in = std::vector<std::uint8_t>(4096);
  };

  void Accept() {
    acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      auto c = std::make_shared<Connection>(io_);
      c->socket = std::move(socket);
      c->out = script_(connections_++);
      current_ = c;  // the previous connection is closed when its last handler goes
      asio::async_write(c->socket, asio::buffer(c->out), [c](std::error_code, std::size_t) {});
      Drain(c);
      Accept();
    });
  }

  void Drain(std::shared_ptr<Connection> c) {
    c->socket.async_read_some(asio::buffer(c->in), [this, c](std::error_code ec, std::size_t) {
      if (!ec && current_ == c) Drain(c);
    });
  }

  Script script_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_};
  std::shared_ptr<Connection> current_;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace ctpsim::testing

#endif  // CTPSIM_TESTING_RAW_FRONT_H_
