/*
 * Carries out the loopback helpers through socket calls looked up by name in the platform's
 * sockets module ("ws2_32.dll"), loaded and started once by Calls() on first use. Every helper
 * reaches the sockets through Calls(), so the table is filled before any socket is made.
 * BoundSocket binds to port 0 and reads back the port the system chose; Listen, UnusedPort,
 * RefusingPort and SilentPort are built on it. Ports are plain host integers, and their two bytes
 * are swapped when an address is built or read.
 */
#include "tests/support/loopback.h"

#include "tests/support/ports.h"

#include <cstring>

namespace qelvo::test::loopback {
namespace {

using namespace platform;
using namespace platform::wsa;

// One function pointer for each socket entry point; a slot stays null when its name is not found.
struct TCalls {
  TSocketProc socket = nullptr;
  TCloseSocket closesocket = nullptr;
  TBind bind = nullptr;
  TConnect connect = nullptr;
  TListen listen = nullptr;
  TAccept accept = nullptr;
  TSend send = nullptr;
  TRecv recv = nullptr;
  TSetSockOpt setsockopt = nullptr;
  TShutdown shutdown = nullptr;
  TGetSockName getsockname = nullptr;
  TWSAPoll poll = nullptr;
};

// F is deduced from the slot, so each looked-up address is cast to that slot's own pointer type.
template <typename F>
void Get(TSocketModule m, const char* name, F& slot) {
  slot = reinterpret_cast<F>(GetSocketProcAddress(m, name));
}

// Loaded once for the test program and kept.
const TCalls& Calls() {
  // A function-local static, so the lambda runs once, on the first call, and every caller after
  // that shares the same table.
  static const TCalls calls = [] {
    TCalls c;
    TSocketModule m = LoadSocketModule("ws2_32.dll");
    TWSAStartup startup = nullptr;
    Get(m, "WSAStartup", startup);
    TWSAData data{};
    // Asks for Windows Sockets version 2.2 before any other call; it is skipped when WSAStartup
    // was not found.
    if (startup) startup(0x0202, &data);
    Get(m, "socket", c.socket);
    Get(m, "closesocket", c.closesocket);
    Get(m, "bind", c.bind);
    Get(m, "connect", c.connect);
    Get(m, "listen", c.listen);
    Get(m, "accept", c.accept);
    Get(m, "send", c.send);
    Get(m, "recv", c.recv);
    Get(m, "setsockopt", c.setsockopt);
    Get(m, "shutdown", c.shutdown);
    Get(m, "getsockname", c.getsockname);
    Get(m, "WSAPoll", c.poll);
    return c;
  }();
  return calls;
}

TVarSin LoopbackAddress(bool ipv6, int port) {
  TVarSin a;
  std::memset(&a, 0, sizeof a);
  // Swaps the two bytes of the port: 8080 (0x1F90) is stored as 0x901F.
  const uint16_t netPort = static_cast<uint16_t>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
  if (ipv6) {
    a.in6.sin6_family = WS_AF_INET6;
    a.in6.sin6_port = netPort;
    // The address is ::1: all bytes are zero from the memset except the last, which is 1.
    a.in6.sin6_addr[15] = 1;
  } else {
    a.in4.sin_family = WS_AF_INET;
    a.in4.sin_port = netPort;
    a.in4.sin_addr[0] = 127;
    a.in4.sin_addr[3] = 1;
  }
  return a;
}

int PortOf(const TVarSin& a) {
  const uint16_t p = a.sin_family == WS_AF_INET6 ? a.in6.sin6_port : a.in4.sin_port;
  // Undoes the swap done in LoopbackAddress: a stored 0x901F reads back as 8080.
  return ((p & 0xFF) << 8) | (p >> 8);
}

// A socket bound to a fresh loopback port; kNone on failure.
Handle BoundSocket(bool ipv6, bool reuseAddress, int& port) {
  const TCalls& c = Calls();
  const Handle s = c.socket(ipv6 ? WS_AF_INET6 : WS_AF_INET, WS_SOCK_STREAM, 0);
  if (s == kNone) return kNone;
  const int one = 1;
  // SO_REUSEADDR is set only when the caller asks for it; RefusingPort asks without it, so no
  // server can bind its port.
  if (reuseAddress) c.setsockopt(s, WS_SOL_SOCKET, WS_SO_REUSEADDR, &one, sizeof one);
  // Port 0 lets the system pick a free port at bind time.
  TVarSin a = LoopbackAddress(ipv6, 0);
  // 28 and 16 are the sizes of the IPv6 and IPv4 socket address structures.
  const int len = ipv6 ? 28 : 16;
  if (c.bind(s, &a, len) != 0) {
    c.closesocket(s);
    return kNone;
  }
  int got = sizeof a;
  // Reads back the port the system assigned, since the address passed to bind said 0.
  c.getsockname(s, &a, &got);
  port = PortOf(a);
  return s;
}

}  // namespace

Handle Listen(bool ipv6, int& port) {
  const Handle s = BoundSocket(ipv6, true, port);
  // Up to 16 pending connections can wait; a failed listen closes the socket, so the caller only
  // ever gets a listener or kNone.
  if (s != kNone && Calls().listen(s, 16) != 0) {
    Calls().closesocket(s);
    return kNone;
  }
  return s;
}

// Null address arguments: the peer's address is not wanted.
Handle Accept(Handle listener) { return Calls().accept(listener, nullptr, nullptr); }

bool Wait(Handle s, bool forWrite, int ms) {
  TPollFd p{s, forWrite ? WS_POLLWRNORM : WS_POLLRDNORM, 0};
  // A timeout (0) and an error (negative) both give false; only a ready socket gives true.
  return Calls().poll(&p, 1, ms) > 0;
}

int Recv(Handle s, char* buffer, int size) { return Calls().recv(s, buffer, size, 0); }
int Send(Handle s, const char* data, int size) { return Calls().send(s, data, size, 0); }
void ShutdownSend(Handle s) { Calls().shutdown(s, WS_SD_SEND); }

void ResetOnClose(Handle s) {
  // Linger on with a zero timeout, so the next close drops any unsent data and sends a reset.
  const TLinger l{1, 0};
  Calls().setsockopt(s, WS_SOL_SOCKET, WS_SO_LINGER, &l, sizeof l);
}

void Close(Handle s) {
  if (s != kNone) Calls().closesocket(s);
}

void SetSendBuffer(Handle s, int bytes) { Calls().setsockopt(s, WS_SOL_SOCKET, WS_SO_SNDBUF, &bytes, sizeof bytes); }

Handle Connect(int port) {
  const TCalls& c = Calls();
  const Handle s = c.socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  if (s == kNone) return kNone;
  const TVarSin a = LoopbackAddress(false, port);
  // A loopback connect succeeds as soon as the listener queues it, whether or not anyone calls
  // Accept.
  if (c.connect(s, &a, 16) == 0) return s;
  c.closesocket(s);
  return kNone;
}

bool Accepts(int port) {
  const TCalls& c = Calls();
  const Handle s = c.socket(WS_AF_INET, WS_SOCK_STREAM, 0);
  if (s == kNone) return false;
  const TVarSin a = LoopbackAddress(false, port);
  // The probe connection is closed at once; only the result of connect matters.
  const bool ok = c.connect(s, &a, 16) == 0;
  c.closesocket(s);
  return ok;
}

}  // namespace qelvo::test::loopback

namespace qelvo::test {

// Binds, listens and closes, so the port is free again when it is returned; gives 0 when no
// listener could be made.
int UnusedPort() {
  int port = 0;
  const loopback::Handle s = loopback::Listen(false, port);
  loopback::Close(s);
  return s == loopback::kNone ? 0 : port;
}

bool PortAccepts(int port) { return loopback::Accepts(port); }

// Without SO_REUSEADDR no server can bind the port while it is held, and the system never
// hands a bound port out as a connection's own, so a connection to it can only be refused.
RefusingPort::RefusingPort() : socket_(loopback::BoundSocket(false, false, port_)) {}

RefusingPort::~RefusingPort() { loopback::Close(socket_); }

SilentPort::SilentPort() : listener_(loopback::BoundSocket(false, true, port_)), filler_(loopback::kNone) {
  // Backlog 0, then one connection that is never accepted fills the queue; on failure filler_
  // stays kNone, which Close ignores.
  if (listener_ == loopback::kNone || loopback::Calls().listen(listener_, 0) != 0) return;
  filler_ = loopback::Connect(port_);
}

// The queued connection is closed before the listener that holds it.
SilentPort::~SilentPort() {
  loopback::Close(filler_);
  loopback::Close(listener_);
}

}  // namespace qelvo::test
