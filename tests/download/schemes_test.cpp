// The one scheme table: every served scheme in any case goes to its driver, with its
// default port; anything else is refused before a connection is made.
#include "download/schemes.h"

#include <gtest/gtest.h>

#include "download/qv_ftp_download.h"
#include "tests/download/download_fixture.h"

namespace qelvo::download::test {
namespace {

TEST(SchemeTable, ServedSchemesInAnyCaseFindTheirDriverAndPort) {
  struct Case {
    const char* url;
    TQvProtocolo driver;
    const char* port;
    bool tls;
  };
  const Case cases[] = {
      {"http://h/f", protHTTP, "80", false},  {"HTTP://h/f", protHTTP, "80", false},
      {"Http://h/f", protHTTP, "80", false},  {"https://h/f", protHTTP, "443", true},
      {"HTTPS://h/f", protHTTP, "443", true}, {"hTtPs://h/f", protHTTP, "443", true},
      {"ftp://h/f", protFTP, "21", false},    {"FTP://h/f", protFTP, "21", false},
      {"fTp://h/f", protFTP, "21", false},    {"ftps://h/f", protFTP, "990", true},
      {"FTPS://h/f", protFTP, "990", true},   {"Ftps://h/f", protFTP, "990", true},
      {"h:8080/f", protHTTP, "80", false},  // no scheme: the client's default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const TScheme* s = SchemeOfUrl(c.url);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Driver, c.driver);
    EXPECT_STREQ(s->DefaultPort, c.port);
    EXPECT_EQ(s->Tls, c.tls);
  }
  for (const char* url : {"file:///etc/passwd", "gopher://h/f", "foo://h/f", "FILE://x", "httpx://h/f", "ftpes://h/f",
                          "://h/f", "http ://h/f"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(SchemeOfUrl(url), nullptr);
  }
  EXPECT_EQ(UnsupportedSchemeReason("Gopher://h/f"), "unsupported protocol \"Gopher\"");
}

class SchemeChoice : public DownloadTest {};

// An unknown scheme never reaches a socket, whatever driver the application chose; an
// upper-case ftp:// reaches the FTP driver even when the application set HTTP.
TEST_F(SchemeChoice, TheUrlsSchemePicksTheDriverAndUnknownOnesAreRefused) {
  ScriptServer server([](ScriptConnection& c, const std::string&, int) { c.Send("HTTP/1.0 200 OK\r\n\r\nx"); });
  for (const std::string scheme : {"gopher", "file", "foo", "FOO"}) {
    SCOPED_TRACE(scheme);
    Get(scheme + "://127.0.0.1:" + server.PortText() + "/f.bin", "f.bin");
    EXPECT_EQ(dl.Outcome().Class, TOutcomeClass::Permanent);
    EXPECT_EQ(dl.Outcome().Kind, TFailureKind::Unsupported);
    EXPECT_EQ(dl.Outcome().Reason, "unsupported protocol \"" + scheme + "\"");
    EXPECT_FALSE(NativeExists(Local("f.bin.part")));
  }
  EXPECT_EQ(server.Accepted(), 0);

  // The scripted peer speaks no FTP: what matters is which driver went there.
  ScriptServer ftp({{Send("421 not today\r\n"), Close()}});
  EXPECT_THROW(Get("FTP://127.0.0.1:" + ftp.PortText() + "/f.bin", "f.bin"), Exception);
  EXPECT_NE(dynamic_cast<TQvFTPDownload*>(&dl.Driver()), nullptr);
  EXPECT_EQ(dl.Outcome().Kind, TFailureKind::Login);
  EXPECT_EQ(dl.Outcome().Class, TOutcomeClass::Transient);  // FTP 4xx: try later
}

}  // namespace
}  // namespace qelvo::download::test
