// THTTPSend against the scripted peer: the exact request head, the response forms
// (tables of reply scripts), the hook sequence of one request, connection reuse,
// cookies, Expect: 100-continue, Abort, and the failure table.
#include <gtest/gtest.h>

#include <functional>

#include "hook_log.h"
#include "net/http_client.h"
#include "net/text_util.h"
#include "tests/support/script_server.h"

namespace qelvo::net {
namespace {

using namespace testing;
using namespace qelvo::test;
using std::string;

const string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
const string kUA = "User-Agent: Mozilla/4.0 (compatible; Qelvo)\r\n";

string Replace(string s, const string& what, const string& with) { return ReplaceAll(s, what, with); }

struct RequestCase {
  const char* name;
  std::function<void(THTTPSend&)> setup;
  string method;
  string url;  // PORT is replaced by the scripted server's port
  string wantHead;
  int readExtra = 0;  // body bytes the server reads after the head
  int headBytes = 0;  // a head without the blank line: read exactly this many bytes
};

TEST(HttpWire, RequestHeadsByTable) {
  const RequestCase cases[] = {
      {"resumed direct download", [](THTTPSend& h) { h.RangeStart = 5000; }, "GET",
       "http://127.0.0.1:PORT/files/pkg.zip",
       "GET /files/pkg.zip HTTP/1.0\r\nHost: 127.0.0.1:PORT\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n"
       "Range: bytes=5000-\r\n" + kUA + "\r\n"},
      {"name probe", [](THTTPSend& h) { h.RangeEnd = 1024; }, "GET", "http://127.0.0.1:PORT/pub/",
       "GET /pub/ HTTP/1.0\r\nHost: 127.0.0.1:PORT\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n"
       "Range: bytes=0-1024\r\n" + kUA + "\r\n"},
      {"end before start is open-ended; equal ends repeat",
       [](THTTPSend& h) {
         h.RangeStart = 100;
         h.RangeEnd = 50;
         h.Headers().Add("X-Extra: 1");
       },
       "GET", "http://127.0.0.1:PORT",
       "GET / HTTP/1.0\r\nHost: 127.0.0.1:PORT\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n"
       "Range: bytes=100-\r\n" + kUA + "X-Extra: 1\r\n\r\n"},
      {"single byte range", [](THTTPSend& h) { h.RangeStart = h.RangeEnd = 7; }, "get", "http://127.0.0.1:PORT/x",
       "GET /x HTTP/1.0\r\nHost: 127.0.0.1:PORT\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n"
       "Range: bytes=7-7\r\n" + kUA + "\r\n"},
      {"proxy mode with proxy user",
       [](THTTPSend& h) {
         h.ProxyHost = "127.0.0.1";
         h.ProxyPort = "PORT";
         h.ProxyUser = "pu";
         h.ProxyPass = "pp";
       },
       "GET", "http://pkg.test:8997/files/pkg.zip",
       "GET http://pkg.test:8997/files/pkg.zip HTTP/1.0\r\nHost: pkg.test:8997\r\n"
       "Proxy-Authorization: Basic cHU6cHA=\r\nKeep-Alive: 300\r\nProxy-Connection: keep-alive\r\n" + kUA + "\r\n"},
      {"proxy mode, default port: absolute form keeps it, Host drops it",
       [](THTTPSend& h) {
         h.ProxyHost = "127.0.0.1";
         h.ProxyPort = "PORT";
         h.KeepAlive = false;
       },
       "OPTIONS", "HTTP://h/*", "OPTIONS HTTP://h:80/* HTTP/1.0\r\nHost: h\r\nProxy-Connection: close\r\n" + kUA + "\r\n"},
      {"asterisk request target", [](THTTPSend& h) { h.UserAgent.clear(); }, "OPTIONS", "http://127.0.0.1:PORT/*",
       "OPTIONS * HTTP/1.0\r\nHost: 127.0.0.1:PORT\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n\r\n"},
      {"credentials from the URL, percent-decoded", nullptr, "GET", "http://us%40r:p%3Ass@127.0.0.1:PORT/a?b=c",
       "GET /a?b=c HTTP/1.0\r\nHost: 127.0.0.1:PORT\r\nAuthorization: Basic dXNAcjpwOnNz\r\nKeep-Alive: 300\r\n"
       "Connection: keep-alive\r\n" + kUA + "\r\n"},
      {"credentials from the client fields",
       [](THTTPSend& h) {
         h.UserName = "u";
         h.Password = "p";
         h.AddPortNumberToHost = false;
       },
       "GET", "http://127.0.0.1:PORT/",
       "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nAuthorization: Basic dTpw\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n" +
           kUA + "\r\n"},
      {"body with type, cookies, HTTP/1.1 without Expect",
       [](THTTPSend& h) {
         h.Protocol = "1.1";
         h.MimeType = "application/x-www-form-urlencoded";
         WriteBytesToStream(h.Document(), "a=1&b=2");
         h.Cookies().Add("s=1");
         h.Cookies().Add("t=2");
       },
       "POST", "http://127.0.0.1:PORT/form",
       "POST /form HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n"
       "Cookie: s=1; t=2\r\n" + kUA + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\n",
       7},
      {"protocol 0.9 sends the request line alone", [](THTTPSend& h) { h.Protocol = "0.9"; }, "GET",
       "http://127.0.0.1:PORT/old", "GET /old\r\n", 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script script = {c.headBytes ? ReadBytes(c.headBytes) : ReadHead()};
    if (c.readExtra) script.push_back(ReadBytes(c.readExtra));
    script.push_back(Send(kOk));
    script.push_back(Close());
    ScriptServer server({script});
    THTTPSend http;
    http.Timeout = 3000;
    if (c.setup) c.setup(http);
    if (http.ProxyPort == "PORT") http.ProxyPort = server.PortText();
    const bool ok = http.HTTPMethod(c.method, Replace(c.url, "PORT", server.PortText()));
    EXPECT_TRUE(ok);
    const string sent = server.Received(0);
    EXPECT_EQ(sent.substr(0, sent.size() - c.readExtra), Replace(c.wantHead, "PORT", server.PortText()));
  }
}

TEST(HttpWire, IPv6HostInBrackets) {
  ScriptServer server({{ReadHead(), Send(kOk), Close()}}, true);
  THTTPSend http;
  EXPECT_TRUE(http.HTTPMethod("GET", "http://[::1]:" + server.PortText() + "/v6"));
  EXPECT_EQ(http.ResultCode(), 200);
  EXPECT_EQ(http.TargetHost, "::1");
  EXPECT_NE(server.Received(0).find("Host: [::1]:" + server.PortText() + "\r\n"), string::npos);
}

struct ResponseCase {
  const char* name;
  Script script;  // after the request head was read
  string method = "GET";
  bool wantResult = true;
  int wantCode = 200;
  string wantDoc;
  string wantHeader = "";  // a line Headers must hold ("" = no check)
  int64_t wantDownloadSize = -1;  // -1 = no check
  int wantError = 0;
  std::function<void(THTTPSend&)> setup = nullptr;
};

TEST(HttpWire, ResponsesByTable) {
  const string body26 = "abcdefghijklmnopqrstuvwxyz";
  const ResponseCase cases[] = {
      {"sized body", {Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello")},
       "GET", true, 200, "hello", "Content-Type: text/plain", 5},
      {"chunked with extensions and trailer",
       {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1A;ext=1\r\n" + body26 +
             "\r\n3 ; x\r\nxyz\r\n0\r\nTrailer: t\r\n\r\n")},
       "GET", true, 200, body26 + "xyz", "Transfer-Encoding: chunked", 3},
      {"chunked wins over Content-Length",
       {Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: Chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n")}, "GET",
       true, 200, "abcd"},
      // A body whose end the head does not tell fails instead of being read until close.
      {"Content-Length that is not a number fails",
       {Send("HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\nuntil"), Pause(30), Send(" close")}, "GET", false, 200, ""},
      {"Content-Length beyond 64 bits fails",
       {Send("HTTP/1.0 200 OK\r\nContent-Length: 100000000000000000000000\r\n\r\nxy")}, "GET", false, 200, ""},
      {"two different Content-Length values fail",
       {Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!")}, "GET", false, 200, ""},
      {"Content-Length 5 then x fails", {Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: x\r\n\r\nhello")},
       "GET", false, 200, ""},
      {"negative Content-Length fails", {Send("HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nhello")}, "GET", false,
       200, ""},
      {"the same Content-Length twice is one length",
       {Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello")}, "GET", true, 200, "hello"},
      {"close-delimited body ended by a reset fails",
       {Send("HTTP/1.0 200 OK\r\n\r\npart1"), Pause(50), Reset()}, "GET", false, 200, "", "", -1, 10054},
      {"status line over 64 KiB", {Send("HTTP/1.0 200 " + string(70000, 'a') + "\r\n\r\n")}, "GET", false, 0, "", "",
       -1, 10055},
      {"header line over 64 KiB", {Send("HTTP/1.0 200 OK\r\nX-Big: " + string(70000, 'a') + "\r\n\r\n")}, "GET",
       false, 200, "", "", -1, 10055},
      {"chunk size line over 64 KiB",
       {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + string(70000, 'e') + "\r\nx\r\n0\r\n\r\n")},
       "GET", false, 200, "", "", -1, 10055},
      {"Content-Length 0", {Send("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"), Pause(200)}, "GET", true, 200, "",
       "", 0},
      {"HEAD reads no body", {Send("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n"), Pause(200)}, "HEAD", true, 200,
       ""},
      {"lower-case head is sent upper-cased but reads the body",
       {Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody")}, "head", true, 200, "body"},
      {"204 reads no body", {Send("HTTP/1.0 204 No Content\r\nContent-Length: 10\r\n\r\n"), Pause(200)}, "GET", true,
       204, ""},
      {"304 reads no body", {Send("HTTP/1.0 304 Not Modified\r\nContent-Length: 10\r\n\r\n"), Pause(200)}, "GET",
       true, 304, ""},
      {"no status line: the reply is the body",
       {Send("just text\r\nmore"), Pause(30), Send(" and more")}, "GET", true, 0, "just text\r\nmore and more"},
      {"interim 100 then the final status",
       {Send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")}, "GET", true, 200, "ok",
       "HTTP/1.1 100 Continue"},
      {"folded header lines are joined",
       {Send("HTTP/1.0 200 OK\r\nX-Long: a\r\n b\r\n\tc\r\nContent-Length: 1\r\n\r\n!")}, "GET", true, 200, "!",
       "X-Long: a b c"},
      {"close-delimited body", {Send("HTTP/1.0 200 OK\r\n\r\npart1"), Pause(30), Send("part2")}, "GET", true, 200,
       "part1part2", "", 0},
      {"body one byte short: the unfinished piece is not kept",
       {Send("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot here")}, "GET", false,
       404, "", "", 9, 10054},
      {"404 with its whole body", {Send("HTTP/1.0 404 Not Found\r\nContent-Length: 8\r\n\r\nnot here")}, "GET", true,
       404, "not here"},
      {"status without reason", {Send("HTTP/1.0 200\r\nContent-Length: 0\r\n\r\n")}, "GET", true, 200, ""},
      {"partial content", {Send("HTTP/1.1 206 Partial Content\r\nContent-Length: 3\r\n\r\nabc")}, "GET", true, 206,
       "abc", "HTTP/1.1 206 Partial Content"},
      {"announced length never arrives", {Send("HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n0123456789")},
       "GET", false, 200, "", "", 99999999999, 10054},
      {"chunk size that does not parse", {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n")},
       "GET", false, 200, ""},
      {"chunk data longer than its size line",
       {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcdef\r\n0\r\n\r\n")}, "GET", false, 200, ""},
      {"chunked body cut short", {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc")}, "GET", false,
       200, "", "", -1, 10054},
      {"close before any status line", {}, "GET", false, 0, "\r\n", "", -1, 10054},
      {"stall before the status line", {Pause(700)}, "GET", false, 0, "\r\n", "", -1, 10060,
       [](THTTPSend& h) { h.Timeout = 200; }},
      {"close in the middle of the header lines", {Send("HTTP/1.0 302 Found\r\nLocation: /x\r\nX-")}, "GET", false,
       302, "", "", -1, 10054},
      {"a head that never ends", {Send("HTTP/1.0 200 OK\r\n" + [] {
         string lines;
         for (int i = 0; i < 9000; ++i) lines += "X-Filler: " + std::to_string(i) + "\r\n";
         return lines;
       }())},
       "GET", false, 200, "", "", -1, 10055},
      {"header line over MaxLineLength", {Send("HTTP/1.0 200 OK\r\nX-Big: " + string(5000, 'a') + "\r\n\r\n")}, "GET",
       false, 200, "", "", -1, 10055, [](THTTPSend& h) { h.Sock()->MaxLineLength = 1024; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Script script = {ReadHead()};
    script.insert(script.end(), c.script.begin(), c.script.end());
    script.push_back(Close());
    ScriptServer server({script});
    THTTPSend http;
    http.Timeout = 3000;
    if (c.setup) c.setup(http);
    const bool ok = http.HTTPMethod(c.method, "http://127.0.0.1:" + server.PortText() + "/r");
    EXPECT_EQ(ok, c.wantResult);
    EXPECT_EQ(http.ResultCode(), c.wantCode);
    if (c.wantResult || !c.wantDoc.empty()) {
      EXPECT_EQ(http.Document().DataString(), c.wantDoc);
    }
    if (c.wantResult) {
      EXPECT_EQ(http.Document().Position(), 0);
    }
    if (!c.wantHeader.empty()) {
      EXPECT_GE(http.Headers().IndexOf(c.wantHeader), 0) << http.Headers().Text();
    }
    if (c.wantDownloadSize >= 0) {
      EXPECT_EQ(http.DownloadSize(), c.wantDownloadSize);
    }
    EXPECT_EQ(http.Sock()->LastError, c.wantError);
    EXPECT_EQ(http.Sock()->Socket(), -1) << "every reply here ends the connection";
  }
}

TEST(HttpWire, DecodeStatusAndResponseFields) {
  THTTPSend http;
  const std::tuple<const char*, int, const char*> cases[] = {
      {"HTTP/1.1 206 Partial Content", 206, "Partial Content"}, {"HTTP/1.0 200", 200, ""},
      {"HTTP/1.0  404   Not  Found ", 404, "Not  Found"},       {"HTTP/1.0 abc Bad", 0, "Bad"},
      {"HTTP/1.0", 0, ""},
  };
  for (const auto& [line, code, reason] : cases) {
    http.DecodeStatus(line);
    EXPECT_EQ(http.ResultCode(), code) << line;
    EXPECT_EQ(http.ResultString(), reason) << line;
  }
  ScriptServer server({{ReadHead(), Send("HTTP/1.0 200 Fine\r\nContent-Type: text/x; a=b\r\n\r\n"), Close()}});
  http.HTTPMethod("GET", "http://127.0.0.1:" + server.PortText() + "/");
  EXPECT_EQ(http.MimeType, "text/x; a=b");
  EXPECT_EQ(http.ResultString(), "Fine");
  const std::vector<string> want = {"HTTP/1.0 200 Fine", "Content-Type: text/x; a=b", ""};
  EXPECT_EQ(http.Headers().Lines(), want);
}

TEST(HttpWire, HookSequenceOfOneRequest) {
  ScriptServer server({{ReadHead(), Send("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody"), Pause(100), Close()},
                       {ReadHead(), Send("HTTP/1.0 200 OK\r\n\r\nuntil close"), Close()}});
  THTTPSend http;
  HookLog log;
  log.Attach(*http.Sock());
  std::vector<int> codesAtClose;
  auto status = http.Sock()->OnStatus;
  http.Sock()->OnStatus = [&](TBlockSocket* s, THookSocketReason r, const string& v) {
    if (r == HR_CanRead) return;  // depends on timing
    if (r == HR_SocketClose) codesAtClose.push_back(http.ResultCode());
    status(s, r, v);
  };
  const string url = "http://127.0.0.1:" + server.PortText() + "/";
  // The buffer sizes the constructor asks for wait for a socket; the opening close drops them.
  EXPECT_EQ(http.Sock()->DelayedOptionCount(), 2u);
  ASSERT_TRUE(http.HTTPMethod("GET", url));
  EXPECT_EQ(http.Sock()->DelayedOptionCount(), 0u);
  const string p = server.PortText();
  const string head = "GET / HTTP/1.0\r\nHost: 127.0.0.1:" + p + "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\n" +
                      kUA + "\r\n";
  const string reply = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nbody";
  const std::vector<string> want = {"HR_SocketClose",
                                    "HR_ResolvingBegin 127.0.0.1:" + p,
                                    "HR_ResolvingEnd 127.0.0.1:" + p,
                                    "HR_SocketCreate IPv4",
                                    "HR_Connect 127.0.0.1:" + p,
                                    "monitor write " + std::to_string(head.size()),
                                    "HR_WriteCount " + std::to_string(head.size()),
                                    "HR_ReadCount " + std::to_string(reply.size()),
                                    "monitor read " + std::to_string(reply.size()),
                                    "HR_SocketClose"};
  EXPECT_EQ(log.lines, want);
  EXPECT_EQ(codesAtClose, (std::vector<int>{500, 200}));

  log.lines.clear();
  http.Clear();
  ASSERT_TRUE(http.HTTPMethod("GET", url));
  EXPECT_EQ(http.Document().DataString(), "until close");
  ASSERT_GE(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[log.lines.size() - 2], "HR_Error 10054,Connection reset by peer");
  EXPECT_EQ(log.lines.back(), "HR_SocketClose");
}

TEST(HttpWire, KeepAliveReusesTheConnectionOnlyWithHttp11) {
  const string r1 = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nA";
  const string r2 = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\nB";
  ScriptServer server({{ReadHead(), Send(r1), ReadHead(), Send(r2), Close()}, {ReadHead(), Send(r1), Close()}});
  THTTPSend http;
  http.Protocol = "1.1";
  const string url = "http://127.0.0.1:" + server.PortText() + "/";
  ASSERT_TRUE(http.HTTPMethod("GET", url));
  EXPECT_EQ(http.AliveHost(), "127.0.0.1");
  EXPECT_NE(http.Sock()->Socket(), -1);
  http.Clear();
  ASSERT_TRUE(http.HTTPMethod("GET", url));
  EXPECT_EQ(http.Document().DataString(), "B");
  EXPECT_EQ(http.Sock()->Socket(), -1);  // Connection: close
  EXPECT_EQ(http.AliveHost(), "");
  http.Clear();
  ASSERT_TRUE(http.HTTPMethod("GET", url));
  EXPECT_EQ(http.Document().DataString(), "A");
  EXPECT_TRUE(server.WaitFinished(2));
  EXPECT_EQ(server.Accepted(), 2);
  // The server closed the connection it kept alive: the next call sees that and reconnects.
  ScriptServer again({{ReadHead(), Send(r1), Close()}, {ReadHead(), Send(r1), Close()}});
  const string url2 = "http://127.0.0.1:" + again.PortText() + "/";
  http.Clear();
  ASSERT_TRUE(http.HTTPMethod("GET", url2));
  ASSERT_TRUE(again.WaitFinished(1));
  http.Clear();
  ASSERT_TRUE(http.HTTPMethod("GET", url2));
  EXPECT_TRUE(again.WaitFinished(2));
}

TEST(HttpWire, CookiesFollowTheResponses) {
  const string r = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n";
  ScriptServer server({{ReadHead(), Send(r + "Set-Cookie: a=1; path=/\r\nset-cookie: b = x \r\n\r\n"), Close()},
                       {ReadHead(), Send(r + "Set-Cookie: a=2\r\nSet-Cookie: b=\r\nSet-Cookie: flag\r\n\r\n"), Close()},
                       {ReadHead(), Send(r + "\r\n"), Close()}});
  THTTPSend http;
  const string url = "http://127.0.0.1:" + server.PortText() + "/";
  ASSERT_TRUE(http.HTTPMethod("GET", url));
  EXPECT_EQ(http.Cookies().Lines(), (std::vector<string>{"a=1", "b=x"}));
  http.Clear();
  ASSERT_TRUE(http.HTTPMethod("GET", url));
  EXPECT_EQ(http.Cookies().Lines(), (std::vector<string>{"a=2", "flag=flag"}));
  http.Clear();
  ASSERT_TRUE(http.HTTPMethod("GET", url));
  EXPECT_NE(server.Received(1).find("Cookie: a=1; b=x\r\n"), string::npos);
  EXPECT_NE(server.Received(2).find("Cookie: a=2; flag=flag\r\n"), string::npos);
}

TEST(HttpWire, ExpectContinue) {
  const string fin = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  ScriptServer server({{ReadHead(), Send("HTTP/1.1 100 Continue\r\nX-I: 1\r\n\r\n"), ReadBytes(4), Send(fin), Close()},
                       {ReadHead(), Send("HTTP/1.1 417 Expectation Failed\r\nContent-Length: 2\r\n\r\nno"), Close()}});
  THTTPSend http;
  http.Protocol = "1.1";
  http.Status100 = true;
  const string url = "http://127.0.0.1:" + server.PortText() + "/up";
  WriteBytesToStream(http.Document(), "data");
  ASSERT_TRUE(http.HTTPMethod("PUT", url));
  EXPECT_EQ(http.ResultCode(), 201);
  EXPECT_EQ(http.UploadSize(), 4);
  const string sent = server.Received(0);
  EXPECT_NE(sent.find("Content-Length: 4\r\nExpect: 100-continue\r\n\r\n"), string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 4), "data");

  http.Clear();
  WriteBytesToStream(http.Document(), "data");
  EXPECT_TRUE(http.HTTPMethod("PUT", url));  // the final status came instead of 100: no body sent
  EXPECT_EQ(http.ResultCode(), 417);
  EXPECT_EQ(http.Document().DataString(), "no");
  EXPECT_EQ(server.Received(1).find("data"), string::npos);
}

TEST(HttpWire, BodySizesDecideHowTheRequestIsSent) {
  const string big(70000, 'b');
  ScriptServer server({{ReadHead(), ReadBytes(10), Send(kOk), Close()},
                       {ReadHead(), ReadBytes(70000), Send(kOk), Close()}});
  THTTPSend http;
  const string url = "http://127.0.0.1:" + server.PortText() + "/";
  HookLog log;
  log.Attach(*http.Sock());
  WriteBytesToStream(http.Document(), "0123456789");
  ASSERT_TRUE(http.HTTPMethod("POST", url));
  const string first = server.Received(0);
  EXPECT_EQ(http.UploadSize(), static_cast<int>(first.size()));  // head and body in one send
  int writes = 0;
  for (const auto& l : log.lines) writes += l.rfind("monitor write", 0) == 0;
  EXPECT_EQ(writes, 1);

  http.Clear();
  WriteBytesToStream(http.Document(), big);
  ASSERT_TRUE(http.HTTPMethod("POST", url));
  EXPECT_EQ(http.UploadSize(), 70000);
  const string second = server.Received(1);
  EXPECT_EQ(second.substr(second.size() - 70000), big);
}

TEST(HttpWire, AbortFromAHook) {
  ScriptServer server({{ReadHead(), Send("HTTP/1.0 200 OK\r\nContent-Length: 200000\r\n\r\n" + string(1000, 'x')),
                        Pause(100), Send(string(100000, 'y')), Pause(500), Close()}});
  THTTPSend http;
  http.Sock()->OnStatus = [&](TBlockSocket*, THookSocketReason r, const string&) {
    if (r == HR_ReadCount && http.DownloadSize() > 0) http.Abort();
  };
  EXPECT_FALSE(http.HTTPMethod("GET", "http://127.0.0.1:" + server.PortText() + "/"));
  EXPECT_EQ(http.ResultCode(), 200);
  EXPECT_EQ(http.Sock()->LastError, 10053);
}

TEST(HttpWire, ConnectionFailures) {
  THTTPSend http;
  HookLog log;
  log.Attach(*http.Sock());
  EXPECT_FALSE(http.HTTPMethod("GET", "http://no-such-host.invalid/x"));
  EXPECT_EQ(http.ResultCode(), 500);
  EXPECT_EQ(http.ResultString(), "");
  EXPECT_EQ(http.Sock()->LastError, 11001);
  EXPECT_EQ(http.Sock()->Socket(), -1);
  const std::vector<string> want = {"HR_SocketClose", "HR_ResolvingBegin no-such-host.invalid:80",
                                    "HR_ResolvingEnd :0", "HR_Error 11001,Host not found",
                                    "HR_Connect no-such-host.invalid:80"};
  EXPECT_EQ(log.lines, want);

  const RefusingPort refusing;
  EXPECT_FALSE(http.HTTPMethod("GET", "http://127.0.0.1:" + refusing.PortText() + "/"));
  EXPECT_EQ(http.ResultCode(), 500);
  EXPECT_EQ(http.ResultString(), "");
  EXPECT_EQ(http.Sock()->LastError, 10061);
  EXPECT_EQ(http.AliveHost(), "");
}

}  // namespace
}  // namespace qelvo::net
