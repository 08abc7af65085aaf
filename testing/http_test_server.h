// A small HTTP/1.1 server for tests, listening on 127.0.0.1 on a free port. Each path answers
// with a scripted status and body; a route may honour "Range: bytes=N-" requests with 206 answers
// and may cut the connection after part of the body. Every request's path and headers are kept.
//
//   testing_util::HttpTestServer server;
//   server.SetRoute("/model.zip", {200, body});
//   std::string url = server.Url("/model.zip");
//
// One connection at a time, one request per connection ("Connection: close"). Reads are bounded
// (64 KiB of request head, one second of silence), so a stuck client never hangs a test.
#ifndef TESTING_HTTP_TEST_SERVER_H_
#define TESTING_HTTP_TEST_SERVER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "absl/synchronization/mutex.h"

namespace testing_util {

class HttpTestServer {
 public:
  struct Route {
    int status = 200;
    std::string body;
    // When not negative, the connection closes after this many body bytes of each answer (the
    // announced length stays the full one, so the client sees a cut transfer).
    long cutAfter = -1;
    bool honourRange = true;
  };

  struct Request {
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
  };

  HttpTestServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0) {
      abort();
    }
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~HttpTestServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }

  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  void SetRoute(const std::string& path, Route route) {
    absl::MutexLock lock(&mutex_);
    routes_[path] = std::move(route);
  }

  std::string Url(const std::string& path) const {
    return absl::StrCat("http://127.0.0.1:", port_, path);
  }

  std::vector<Request> requests() const {
    absl::MutexLock lock(&mutex_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      Handle(connection);
      close(connection);
    }
  }

  // Reads the request head; empty when the client sent none within the limits.
  static std::string ReadHead(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd ready{connection, POLLIN, 0};
      if (poll(&ready, 1, 1000) <= 0) return "";
      ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) return "";
      head.append(buffer, static_cast<size_t>(got));
    }
    return head;
  }

  static void WriteAll(int connection, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      ssize_t n = send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  void Handle(int connection) {
    const std::string head = ReadHead(connection);
    if (head.empty()) return;
    std::vector<std::string> lines = absl::StrSplit(head.substr(0, head.find("\r\n\r\n")), "\r\n");
    std::vector<std::string> request_line = absl::StrSplit(lines[0], ' ');
    Request request;
    request.path = request_line.size() > 1 ? request_line[1] : "";
    for (size_t i = 1; i < lines.size(); ++i) {
      const size_t colon = lines[i].find(':');
      if (colon == std::string::npos) continue;
      request.headers[absl::AsciiStrToLower(lines[i].substr(0, colon))] =
          std::string(absl::StripAsciiWhitespace(lines[i].substr(colon + 1)));
    }
    Route route;
    {
      absl::MutexLock lock(&mutex_);
      requests_.push_back(request);
      auto it = routes_.find(request.path);
      if (it == routes_.end()) {
        route.status = 404;
        route.body = "not found";
      } else {
        route = it->second;
      }
    }
    int status = route.status;
    std::string body = route.body;
    std::string extra;
    auto range = request.headers.find("range");
    int64_t start = 0;
    if (status == 200 && route.honourRange && range != request.headers.end() &&
        absl::StartsWith(range->second, "bytes=") &&
        absl::SimpleAtoi(absl::StripSuffix(absl::StripPrefix(range->second, "bytes="), "-"),
                         &start) &&
        start >= 0 && static_cast<size_t>(start) < body.size()) {
      status = 206;
      extra = absl::StrCat("Content-Range: bytes ", start, "-", body.size() - 1, "/", body.size(),
                           "\r\n");
      body = body.substr(static_cast<size_t>(start));
    }
    WriteAll(connection, absl::StrCat("HTTP/1.1 ", status, " Scripted\r\nContent-Length: ",
                                      body.size(), "\r\n", extra, "Connection: close\r\n\r\n"));
    if (route.cutAfter >= 0 && static_cast<size_t>(route.cutAfter) < body.size()) {
      body.resize(static_cast<size_t>(route.cutAfter));
    }
    WriteAll(connection, body);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable absl::Mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace testing_util

#endif  // TESTING_HTTP_TEST_SERVER_H_
