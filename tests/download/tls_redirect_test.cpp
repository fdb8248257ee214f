// Redirects between http:// and https://: followed into TLS (the new host's certificate is
// checked like any other), never out of it unless the TLS settings allow it; the name
// probe follows exactly the redirects the download follows.
#include <gtest/gtest.h>

#include <memory>

#include "tests/download/download_fixture.h"
#include "tests/support/test_pki.h"
#include "tests/support/tls_nginx.h"

namespace qelvo::download::test {
namespace {

// One TestPki serves the whole suite: it is built once in SetUpTestSuite, dropped in
// TearDownTestSuite, and shared by every test through the static member below.
class TlsRedirect : public DownloadTest {
 protected:
  static void SetUpTestSuite() { pki = std::make_unique<TestPki>(); }
  static void TearDownTestSuite() { pki.reset(); }
  void SetUp() override {
    DownloadTest::SetUp();
    // A failed PKI build stops each test here with the PKI's own error, instead of surfacing later
    // as TLS failures that would look like download results; only then does the download trust the
    // PKI's CA file.
    ASSERT_TRUE(pki->ok) << pki->error;
    dl.TLS().CAFile = pki->CaCert();
  }
  static inline std::unique_ptr<TestPki> pki;
};

// Counts the requests whose line starts with "GET ", the path and a space. The trailing space
// keeps a longer path that merely begins with the same text from being counted.
int RequestsFor(const ScriptServer& server, const std::string& path) {
  int n = 0;
  for (const std::string& r : server.Requests())
    if (r.rfind("GET " + path + " ", 0) == 0) ++n;
  return n;
}

TEST_F(TlsRedirect, IntoTlsAlwaysOutOfItOnlyWhenAllowed) {
  const std::string body = RandomBytes(200000, 36);
  ScriptServer plain(
      [](ScriptConnection& c, const std::string&, int) { c.Send(HttpHead(200, {"Content-Length: 5"}) + "plain"); });
  // A server whose certificate chains to another CA: a redirect there must not verify.
  NginxPeer rogue;
  rogue.Serve("file.bin", body);
  ASSERT_TRUE(StartTlsNginx(rogue, *pki, {.Cert = "rogue"})) << rogue.Error();
  NginxPeer tls;
  tls.Serve("file.bin", body);
  const std::string plainTarget = plain.Url("/f.bin");
  // This nginx redirects in three ways: /to-https with a relative Location to its own file, and
  // both /to-http and /probe/ to the plain server's /f.bin.
  ASSERT_TRUE(StartTlsNginx(tls, *pki,
                            {.ServerLines = "location = /to-https { return 302 /file.bin; }\n"
                                            "location = /to-http { return 302 " +
                                            plainTarget +
                                            "; }\n"
                                            "location = /probe/ { return 302 " +
                                            plainTarget + "; }\n"}))
      << tls.Error();
  // The plain starting point sends /to-rogue to the server with the foreign certificate and every
  // other path to the verifying nginx, so the http-to-https cases begin here.
  ScriptServer start([&](ScriptConnection& c, const std::string& request, int) {
    const std::string target =
        request.rfind("GET /to-rogue ", 0) == 0 ? TlsUrl(rogue, "/file.bin") : TlsUrl(tls, "/file.bin");
    c.Send(HttpHead(302, {"Location: " + target, "Content-Length: 0"}));
  });
  struct Case {
    const char* what;
    std::string url;
    const char* name;
    bool allowHttp;
    const std::string* finishedWith;  // nullptr: not finished
    std::string says;
    TFailureKind kind;
  };
  const std::string plainBody = "plain";
  const std::string downgrade = "redirected to " + plainTarget + ", a downgrade from https to plain http";
  // An empty name leaves the local name to the download. The expected file is then "f.bin", named
  // after the plain redirect target, so it appears only if the name probe followed that redirect.
  const Case cases[] = {
      {"http to https", start.Url("/to-https"), "a.bin", false, &body, "", TFailureKind::None},
      {"https to https", TlsUrl(tls, "/to-https"), "b.bin", false, &body, "", TFailureKind::None},
      {"http to https that does not verify", start.Url("/to-rogue"), "c.bin", false, nullptr,
       "certificate verify failed", TFailureKind::Verification},
      {"https to http", TlsUrl(tls, "/to-http"), "d.bin", false, nullptr, downgrade, TFailureKind::Protocol},
      {"https to http, allowed", TlsUrl(tls, "/to-http"), "e.bin", true, &plainBody, "", TFailureKind::None},
      {"name probe, https to http", TlsUrl(tls, "/probe/"), "", false, nullptr, downgrade, TFailureKind::Protocol},
      {"name probe, https to http, allowed", TlsUrl(tls, "/probe/"), "", true, &plainBody, "", TFailureKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same dl serves every case, so the setting is written each time rather than carried over
    // from the case before.
    dl.TLS().FollowRedirectToHttp = c.allowHttp;
    // The plain server is shared, and the allowed cases do reach it. A per-case snapshot is
    // therefore needed to tell whether a refused case sent anything there.
    const int plainBefore = RequestsFor(plain, "/f.bin");
    Get(c.url, c.name);
    const std::string finalName = *c.name ? c.name : "f.bin";
    if (c.finishedWith != nullptr) {
      EXPECT_TRUE(dl.Outcome().Finished()) << dl.Outcome().Reason;
      EXPECT_EQ(ReadFile(Local(finalName)), *c.finishedWith);
      continue;
    }
    EXPECT_EQ(dl.Outcome().Kind, c.kind) << dl.Outcome().Reason;
    EXPECT_NE(dl.Outcome().Reason.find(c.says), std::string::npos) << dl.Outcome().Reason;
    // A refused redirect leaves neither the final file nor a part file behind.
    EXPECT_FALSE(NativeExists(Local(finalName)));
    EXPECT_FALSE(NativeExists(Local(finalName + ".part")));
    EXPECT_EQ(RequestsFor(plain, "/f.bin"), plainBefore) << "a refused redirect sent nothing there";
  }
}

}  // namespace
}  // namespace qelvo::download::test
