#include "tests/support/fault_proxy.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace qelvo::test {
namespace {

using Clock = std::chrono::steady_clock;
// No connection is held longer than this, whatever the client does.
constexpr auto kConnectionLimit = std::chrono::seconds(60);

bool SendAll(loopback::Handle s, const char* data, int size) {
  while (size > 0) {
    if (!loopback::Wait(s, true, 5000)) return false;
    const int n = loopback::Send(s, data, size);
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

}  // namespace

FaultProxy::FaultProxy(int targetPort, std::vector<Fault> plan) : targetPort_(targetPort), plan_(std::move(plan)) {
  listener_ = loopback::Listen(false, port_);
  if (listener_ == loopback::kNone) throw std::runtime_error("fault proxy: no loopback listener");
  thread_ = std::thread([this] { Run(); });
}

FaultProxy::~FaultProxy() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  loopback::Close(listener_);
}

void FaultProxy::Run() {
  // One connection at a time: a download client opens the next only after the last ended.
  while (!stop_) {
    if (!loopback::Wait(listener_, false, 20)) continue;
    const loopback::Handle client = loopback::Accept(listener_);
    if (client == loopback::kNone) continue;
    const size_t index = static_cast<size_t>(connections_++);
    Relay(client, index < plan_.size() ? plan_[index] : Fault{});
  }
}

void FaultProxy::Relay(loopback::Handle client, const Fault& fault) {
  if (fault.kind == Fault::Reject) {
    loopback::ResetOnClose(client);
    loopback::Close(client);
    return;
  }
  if (fault.kind == Fault::Answer503) {
    // The request head first, so the client reads the answer instead of a reset.
    std::string head;
    const auto until = Clock::now() + std::chrono::seconds(5);
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && Clock::now() < until && !stop_) {
      if (!loopback::Wait(client, false, 20)) continue;
      const int n = loopback::Recv(client, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    std::string reply = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n";
    if (fault.retryAfterSeconds > 0) reply += "Retry-After: " + std::to_string(fault.retryAfterSeconds) + "\r\n";
    reply += "\r\n";
    SendAll(client, reply.data(), static_cast<int>(reply.size()));
    loopback::ShutdownSend(client);
    loopback::Wait(client, false, 2000);
    loopback::Close(client);
    return;
  }
  const loopback::Handle server = loopback::Connect(targetPort_);
  if (server == loopback::kNone) {
    loopback::Close(client);
    return;
  }
  // Bytes queued in a large send buffer would be counted as crossed and then dropped by a
  // reset; with a small one the count is what the client could read.
  loopback::SetSendBuffer(client, 16384);
  const bool cuts = fault.kind != Fault::Pass;
  int64_t relayed = 0;
  bool stalled = false;
  const auto until = Clock::now() + kConnectionLimit;
  char buf[16384];
  while (!stop_ && Clock::now() < until) {
    // Client to server: the request (and the client's close).
    if (loopback::Wait(client, false, 0)) {
      const int n = loopback::Recv(client, buf, sizeof buf);
      if (n <= 0) break;  // the client gave up or finished
      if (!SendAll(server, buf, n)) break;
    }
    if (stalled) {
      loopback::Wait(client, false, 20);
      continue;
    }
    if (!loopback::Wait(server, false, 10)) continue;
    int room = static_cast<int>(sizeof buf);
    if (cuts) room = static_cast<int>(std::min<int64_t>(room, fault.afterBytes - relayed));
    int n = room > 0 ? loopback::Recv(server, buf, room) : 0;
    if (room > 0 && n <= 0) {
      loopback::ShutdownSend(client);  // the server finished: so does the relay
      loopback::Wait(client, false, 5000);
      break;
    }
    if (n > 0) {
      if (!SendAll(client, buf, n)) break;
      relayed += n;
      toClients_ += n;
    }
    if (cuts && relayed >= fault.afterBytes) {
      if (fault.kind == Fault::Stall) {
        stalled = true;
        continue;
      }
      if (fault.kind == Fault::CutReset) loopback::ResetOnClose(client);
      break;
    }
  }
  loopback::Close(server);
  loopback::Close(client);
}

}  // namespace qelvo::test
