#include "platform/http/http.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace qm::http {
namespace {

// An origin on the loopback that answers one request with its headers and the
// first byte of a longer body, then sends nothing more until the client hangs
// up (or a minute has passed, so that a broken client cannot hold the test).
class StallingOrigin {
 public:
  StallingOrigin() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    serving_ = std::thread([this] { serve(); });
  }
  ~StallingOrigin() {
    if (serving_.joinable()) serving_.join();
    if (listener_ >= 0) ::close(listener_);
  }

  int port() const { return port_; }
  // After the client returned: whether it hung up while the body stalled.
  bool client_hung_up() {
    if (serving_.joinable()) serving_.join();
    return hung_up_;
  }

 private:
  void serve() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nx";
    if (::send(client, answer.data(), answer.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(answer.size())) {
      pollfd waiting{client, POLLIN, 0};
      hung_up_ = ::poll(&waiting, 1, 60'000) == 1 && ::recv(client, buffer, sizeof buffer, 0) == 0;
    }
    ::close(client);
  }

  int listener_ = -1;
  int port_ = 0;
  bool hung_up_ = false;
  std::thread serving_;
};

TEST(Http, AStalledAnswerIsCutAtTheRequestsReadTimeout) {
  StallingOrigin origin;
  ASSERT_NE(origin.port(), 0);
  Request request;
  request.url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/slow";
  request.read_timeout = std::chrono::seconds(1);
  const auto started = std::chrono::steady_clock::now();
  auto response = get(request);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(response.has_value()) << "status " << response->status;
  EXPECT_EQ(response.error().kind, HttpError::Kind::ReadTimeout) << response.error().message();
  EXPECT_TRUE(origin.client_hung_up());
  // The request's own limit, not the 15 seconds a request has by default.
  EXPECT_LT(took, std::chrono::seconds(12));
}

}  // namespace
}  // namespace qm::http
