// THTTPSend against servers that send what no well-behaved server does: heads that are
// not HTTP/1.x syntax, interim replies, transfer codings it cannot decode, heads, bodies
// and cookies without end, proxies that drip their replies, and URLs whose parts could be
// read two ways.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "net/http_client.h"
#include "net/ssl_default.h"
#include "tests/support/script_server.h"

namespace qelvo::net {
namespace {

using namespace qelvo::test;
using std::string;
using Clock = std::chrono::steady_clock;


string RequestLine(const string& head) { return head.substr(0, head.find("\r\n")); }

struct ReplyCase {
  const char* what;
  string reply;  // sent after the request head, then the server closes
  bool ok;
  int code;             // ResultCode when ok
  string body;          // Document when ok
  const char* refusal;  // part of ResponseError when not ok
};

TEST(HttpHostile, RepliesByTable) {
  const string ok2 = "Content-Length: 2\r\n\r\nok";
  const string gzipBody("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  string bigHead = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 320; ++i) bigHead += "X-Filler-" + std::to_string(i) + ": " + string(1000, 'f') + "\r\n";
  const ReplyCase cases[] = {
      // Interim replies (RFC 9110 15.2) are skipped with their header lines.
      {"100 with a header line", "HTTP/1.1 100 Continue\r\nX-Note: a\r\n\r\nHTTP/1.1 200 OK\r\n" + ok2, true, 200, "ok",
       ""},
      {"102 then 103 with links",
       "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\nLink: </a.js>\r\n\r\n"
       "HTTP/1.1 200 OK\r\n" +
           ok2,
       true, 200, "ok", ""},
      {"101 never asked for", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nHTTP/1.1 200 OK\r\n" + ok2, false,
       0, "", "switched protocols"},
      // Head syntax (RFC 9110 5.5, RFC 9112 2.2, 4).
      {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", true, 200, "ok", ""},
      {"status without reason", "HTTP/1.0 204\r\n\r\n", true, 204, "", ""},
      {"lone CR as a line end", "HTTP/1.1 200 OK\rContent-Length: 2\r\n\r\nok", false, 0, "", "lone CR"},
      {"lone CR inside a header", "HTTP/1.1 200 OK\r\nX-A: 1\rContent-Length: 5\r\n" + ok2, false, 0, "", "lone CR"},
      {"NUL in a value", string("HTTP/1.1 200 OK\r\nX-A: a\0b\r\n", 27) + ok2, false, 0, "", "NUL"},
      {"line without a colon", "HTTP/1.1 200 OK\r\nNo colon here\r\n" + ok2, false, 0, "", "colon"},
      {"line with an empty name", "HTTP/1.1 200 OK\r\n: value\r\n" + ok2, false, 0, "", "colon"},
      {"four-digit status", "HTTP/1.1 2000 OK\r\n" + ok2, false, 0, "", "three-digit"},
      {"two-digit status", "HTTP/1.1 20 OK\r\n" + ok2, false, 0, "", "three-digit"},
      {"status with a letter", "HTTP/1.1 2x0 OK\r\n" + ok2, false, 0, "", "three-digit"},
      {"status glued to its reason", "HTTP/1.1 200OK\r\n" + ok2, false, 0, "", "three-digit"},
      // Transfer codings: chunked is read, any other refused, never stored raw.
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", true, 200, "ok", ""},
      {"gzip", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n" + gzipBody, false, 0, "", "Transfer-Encoding gzip"},
      {"gzip, chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\na\r\n" + gzipBody + "\r\n0\r\n\r\n",
       false, 0, "", "Transfer-Encoding gzip, chunked"},
      {"two headers: deflate and chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", false,
       0, "", "deflate, chunked"},
      {"compress with a length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: compress\r\n" + ok2, false, 0, "", "compress"},
      // Content-Encoding is the file's own encoding: stored as it came.
      {"Content-Encoding gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\n" + gzipBody,
       true, 200, gzipBody, ""},
      // The whole head is bounded, not only each line.
      {"head of 320 KB", bigHead + ok2, false, 0, "", "larger than 300 KiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptServer server({{ReadHead(), Send(c.reply), Close()}});
    THTTPSend http;
    http.Protocol = "1.1";
    http.Timeout = 3000;
    EXPECT_EQ(http.HTTPMethod("GET", server.Url("/f")), c.ok) << http.ResponseError();
    if (c.ok) {
      EXPECT_EQ(http.ResultCode(), c.code);
      EXPECT_EQ(http.Document().DataString(), c.body);
    } else {
      EXPECT_NE(http.ResponseError().find(c.refusal), string::npos) << http.ResponseError();
      EXPECT_NE(http.ResultCode(), 500) << "a head that failed is no server error";
    }
  }
}

// A body kept in memory stops at its bound, however the server frames it.
TEST(HttpHostile, DocumentIsBounded) {
  const string big(1 << 20, 'b');
  const string chunked = [&] {
    string s;
    for (size_t at = 0; at < big.size(); at += 4096) s += "1000\r\n" + big.substr(at, 4096) + "\r\n";
    return s + "0\r\n\r\n";
  }();
  const std::pair<const char*, string> replies[] = {
      {"sized", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big},
      {"until close", "HTTP/1.0 404 Not Found\r\n\r\n" + big},
      {"chunked", "HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked},
  };
  for (const auto& [what, reply] : replies) {
    SCOPED_TRACE(what);
    ScriptServer server({{ReadHead(), Send(reply), Close()}});
    THTTPSend http;
    http.Timeout = 3000;
    http.MaxDocumentSize = 100000;
    EXPECT_FALSE(http.HTTPMethod("GET", server.Url("/")));
    EXPECT_NE(http.ResponseError().find("larger than the 100000 bytes"), string::npos) << http.ResponseError();
    EXPECT_LE(http.Document().Size(), 100000 + 65536);
  }
}

// Cookies a server set go back only to its host, Secure ones only over TLS; the store
// and the Cookie line built from it stay bounded whatever the server sets.
TEST(HttpHostile, CookiesStayWithTheirHostAndBounded) {
  const string setter =
      "HTTP/1.0 200 OK\r\nSet-Cookie: s=1; Path=/\r\nSet-Cookie: sec=2; Secure\r\nContent-Length: 0\r\n\r\n";
  const string plain = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
  ScriptServer server(
      {{ReadHead(), Send(setter), Close()}, {ReadHead(), Send(plain), Close()}, {ReadHead(), Send(plain), Close()}});
  THTTPSend http;
  http.Cookies().Add("mine=0");  // the caller's own cookie goes everywhere
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/set")));
  http.Clear();
  ASSERT_TRUE(http.HTTPMethod("GET", "http://localhost:" + server.PortText() + "/other-host"));
  http.Clear();
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/same-host")));
  ASSERT_TRUE(server.WaitFinished(3));
  EXPECT_NE(server.Received(1).find("Cookie: mine=0\r\n"), string::npos) << server.Received(1);
  EXPECT_NE(server.Received(2).find("Cookie: mine=0; s=1\r\n"), string::npos) << server.Received(2);

  string flood = "HTTP/1.0 200 OK\r\n";
  for (int i = 0; i < 80; ++i) flood += "Set-Cookie: c" + std::to_string(i) + "=" + string(3000, 'v') + "\r\n";
  flood += "Set-Cookie: huge=" + string(5000, 'h') + "\r\nContent-Length: 0\r\n\r\n";
  ScriptServer flooder({{ReadHead(), Send(flood), Close()}, {ReadHead(), Send(plain), Close()}});
  THTTPSend flooded;
  ASSERT_TRUE(flooded.HTTPMethod("GET", flooder.Url("/flood")));
  flooded.Clear();
  ASSERT_TRUE(flooded.HTTPMethod("GET", flooder.Url("/next")));
  ASSERT_TRUE(flooder.WaitFinished(2));
  EXPECT_LE(flooder.Received(1).size(), 12000u);
  EXPECT_EQ(flooded.Cookies().IndexOfName("huge"), -1);
  EXPECT_GT(flooded.Cookies().Count(), 0);
  EXPECT_LE(flooded.Cookies().Count(), 3);
}

// Timeout bounds the waits before the first request byte too: a TLS handshake with a
// silent server, and a CONNECT reply dripped a byte at a time.
TEST(HttpHostile, TimeoutBoundsHandshakeAndTunnelReply) {
  ScriptServer silent({{DrainToClose()}});
  THTTPSend tls;
  tls.Sock()->SetSSLClass(DefaultSSLClass());
  tls.Timeout = 500;
  auto start = Clock::now();
  EXPECT_FALSE(tls.HTTPMethod("GET", "https://127.0.0.1:" + silent.PortText() + "/"));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));

  ScriptServer dripper([](ScriptConnection& c, const string&, int) {
    c.SendSlowly("HTTP/1.1 200 Connection established\r\nX-Slow: " + string(80, 's') + "\r\n\r\n", 1, 100);
  });
  THTTPSend tunnel;
  tunnel.Sock()->SetSSLClass(DefaultSSLClass());
  tunnel.ProxyHost = "127.0.0.1";
  tunnel.ProxyPort = dripper.PortText();
  tunnel.Timeout = 1000;
  start = Clock::now();
  EXPECT_FALSE(tunnel.HTTPMethod("GET", "https://example.test/"));
  EXPECT_EQ(tunnel.Sock()->LastError, WSAETIMEDOUT);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// The authority ends at "/", "?" or "#" (RFC 3986 3.2): an "@" in the query names no
// host and carries no credentials; the fragment never goes on the wire; a URL without a
// host is refused before any connection.
TEST(HttpHostile, UrlPartsAreReadOneWay) {
  const string plain = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
  ScriptServer server({{ReadHead(), Send(plain), Close()}, {ReadHead(), Send(plain), Close()}});
  THTTPSend http;
  ASSERT_TRUE(http.HTTPMethod("GET", "http://127.0.0.1:" + server.PortText() + "?@evil.test:1/"));
  http.Clear();
  ASSERT_TRUE(http.HTTPMethod("GET", server.Url("/a/b.zip?x=1#part@evil.test")));
  ASSERT_TRUE(server.WaitFinished(2));
  EXPECT_EQ(RequestLine(server.Received(0)), "GET /?@evil.test:1/ HTTP/1.0");
  EXPECT_EQ(server.Received(0).find("Authorization"), string::npos);
  EXPECT_NE(server.Received(0).find("Host: 127.0.0.1:" + server.PortText() + "\r\n"), string::npos);
  EXPECT_EQ(RequestLine(server.Received(1)), "GET /a/b.zip?x=1 HTTP/1.0");

  ScriptServer untouched({{ReadHead(), Send(plain), Close()}});
  for (const string& url :
       std::vector<string>{"http:///x", "http://:" + untouched.PortText() + "/x", "http://user@/x", "http://[]/"}) {
    SCOPED_TRACE(url);
    THTTPSend refused;
    EXPECT_FALSE(refused.HTTPMethod("GET", url));
    EXPECT_EQ(refused.ResponseError(), "the URL names no host");
  }
  EXPECT_EQ(untouched.Accepted(), 0);
}

}  // namespace
}  // namespace qelvo::net
