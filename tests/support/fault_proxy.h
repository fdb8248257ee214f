#pragma once
// A TCP relay on loopback that breaks connections the way flaky links do, for tests of
// automatic resume. Each accepted connection takes the next fault of its plan (connections
// past the plan are relayed whole) and is relayed to the target port until the fault
// strikes:
// - CutReset / CutClose: after N bytes towards the client, a reset or an orderly close;
// - Stall: after N bytes nothing more is relayed, and the connection stays open until the
//   client gives up;
// - Reject: the connection is reset at once, before any byte (a refused connection, as the
//   client sees it after its connect);
// - Answer503: the request is answered "503 Service Unavailable" with Retry-After.
// It counts the bytes that crossed towards the client, so a test can tell a resume from a
// restart. Every wait is bounded.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback.h"

namespace qelvo::test {

struct Fault {
  enum Kind { Pass, CutReset, CutClose, Stall, Reject, Answer503 } kind = Pass;
  int64_t afterBytes = 0;     // CutReset, CutClose, Stall
  int retryAfterSeconds = 0;  // Answer503; 0 sends none
};

class FaultProxy {
 public:
  FaultProxy(int targetPort, std::vector<Fault> plan);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int Connections() const { return connections_; }
  // Bytes relayed from the target to clients, over every connection.
  int64_t BytesToClients() const { return toClients_; }

 private:
  void Run();
  void Relay(loopback::Handle client, const Fault& fault);

  int targetPort_;
  std::vector<Fault> plan_;
  loopback::Handle listener_ = loopback::kNone;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int64_t> toClients_{0};
  std::thread thread_;
};

}  // namespace qelvo::test
