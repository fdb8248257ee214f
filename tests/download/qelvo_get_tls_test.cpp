// qelvo-get over TLS: https:// against nginx and ftps:// / ftp:// --ftp-tls against vsftpd,
// with verification on by default, --cacert, --insecure, and refusals named with the host.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/download/test_servers.h"
#include "tests/support/files.h"
#include "tests/support/ftp_peers.h"
#include "tests/support/peers.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tls_nginx.h"

namespace qelvo::download {
namespace {

using namespace qelvo::test;
using std::string;

struct Outcome {
  int exitCode;
  string output;
  std::chrono::milliseconds took;
};

Outcome Get(const string& args, const TempFolder& scratch) {
  const string out = scratch.File("get.out");
  const auto start = std::chrono::steady_clock::now();
  // The timeout utility caps each run at 60 seconds, and 2>&1 puts stderr into the same file, so
  // the refusal messages the cases look for end up in Outcome::output.
  const int code = ShellStatus("timeout 60 " + ShellQuote(QELVO_GET_PATH) + " " + args + " >" + ShellQuote(out) + " 2>&1");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return {code, ReadFile(out), took};
}

class QelvoGetTls : public ::testing::Test {
 protected:
  // The PKI and the body are built once and shared by every test in the suite, and the PKI is
  // released in TearDownTestSuite; the body is 3 * 1024 * 1024 + 99 = 3145827 bytes.
  static void SetUpTestSuite() {
    pki = std::make_unique<TestPki>();
    body = RandomBytes(3 * 1024 * 1024 + 99, 23);
  }
  static void TearDownTestSuite() { pki.reset(); }
  // Each test stops here if the PKI could not be built, instead of failing later with confusing
  // TLS errors.
  void SetUp() override { ASSERT_TRUE(pki->ok) << pki->error; }
  // Each call starts a fresh nginx serving the shared body as file.bin with the given certificate;
  // serverLines adds extra config inside its server block.
  std::unique_ptr<NginxPeer> Nginx(const string& cert, const string& serverLines = "") {
    auto peer = std::make_unique<NginxPeer>();
    peer->Serve("file.bin", body);
    EXPECT_TRUE(StartTlsNginx(*peer, *pki, {.Cert = cert, .ServerLines = serverLines})) << peer->Error();
    return peer;
  }
  // Dest and CaCert end in a space so they can be joined directly in front of further arguments.
  string Dest() const { return "-q -d " + ShellQuote(dest.Native()) + " "; }
  string CaCert() const { return "--cacert " + ShellQuote(pki->CaCert()) + " "; }

  static inline std::unique_ptr<TestPki> pki;
  static inline string body;
  TempFolder dest{"get-tls"};
  TempFolder scratch{"get-tls"};
};

// Verification is on by default, and a redirect is verified like the first request: one
// into https:// is followed, one from https:// down to plain http:// only with
// --allow-http-redirect.
TEST_F(QelvoGetTls, HttpsVerifiesByDefault) {
  const string plainBody = "plain";
  // The plain server always answers 200 with the 5-byte body "plain", matching its Content-Length.
  ScriptServer plain([&](ScriptConnection& c, const std::string&, int) {
    c.Send(test::HttpHead(200, {"Content-Length: 5"}) + plainBody);
  });
  // good carries the localhost certificate and redirects /down to plain http; rogue's certificate
  // is rejected with the CA from --cacert and only accepted with --insecure.
  auto good = Nginx("localhost", "location = /down { return 302 " + plain.Url("/p.bin") + "; }\n");
  auto rogue = Nginx("rogue");
  const string goodUrl = TlsUrl(*good, "/file.bin");
  const string rogueUrl = TlsUrl(*rogue, "/file.bin");
  // up is plain http and redirects into goodUrl, so following it must verify the https target like
  // a first request.
  ScriptServer up([&](ScriptConnection& c, const std::string&, int) {
    c.Send(test::HttpHead(302, {"Location: " + goodUrl, "Content-Length: 0"}));
  });
  struct Case {
    string args;
    int exitCode;
    const char* says;
    // file and content default to file.bin and the shared body; only the allowed-downgrade case
    // overrides them with "down" and plainBody.
    const char* file = "file.bin";
    const string* content = &body;
  } cases[] = {
      {CaCert() + goodUrl, 0, ""},
      {goodUrl, 7, "TLS with localhost failed: certificate verify failed: unable to get local issuer certificate"},
      {CaCert() + rogueUrl, 7,
       "TLS with localhost failed: certificate verify failed: self-signed certificate in certificate chain"},
      {"--insecure " + rogueUrl, 0, ""},
      {"--cacert /nonexistent/ca.pem " + goodUrl, 7, "cannot read the CA certificates of /nonexistent/ca.pem"},
      {CaCert() + up.Url("/up.bin"), 0, "", "up.bin"},
      {up.Url("/up.bin"), 7, "TLS with localhost failed: certificate verify failed"},
      {CaCert() + TlsUrl(*good, "/down"), 1, "a downgrade from https to plain http"},
      {CaCert() + "--allow-http-redirect " + TlsUrl(*good, "/down"), 0, "", "down", &plainBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Clearing dest between cases keeps a file from an earlier case from passing the checksum.
    std::filesystem::remove_all(dest.Native());
    std::filesystem::create_directories(dest.Native());
    const Outcome r = Get(Dest() + c.args, scratch);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    // An empty says matches at position 0, so successful cases check only the exit code and the
    // file.
    EXPECT_NE(r.output.find(c.says), string::npos) << r.output;
    if (c.exitCode == 0) {
      EXPECT_EQ(Checksum(ReadFile(dest.File(c.file))), Checksum(*c.content));
    }
  }
  // Only the last case reaches the plain server; without --allow-http-redirect the downgrade is
  // refused before connecting to it.
  EXPECT_EQ(plain.Accepted(), 1) << "only the allowed downgrade reached the plain server";
}

TEST_F(QelvoGetTls, HttpsResumesAPartFile) {
  auto nginx = Nginx("localhost");
  // A 1234567-byte part file should make the tool ask for the rest, which nginx answers with 206
  // as checked below.
  dest.Write("file.bin.part", body.substr(0, 1234567));
  // As a run that was cut leaves it: stamped with the served file's Last-Modified.
  test::StampAsLeftBehind(dest.File("file.bin.part"), nginx->DocRoot() + "/file.bin");
  const Outcome r = Get(Dest() + CaCert() + TlsUrl(*nginx, "/file.bin"), scratch);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Checksum(ReadFile(dest.File("file.bin"))), Checksum(body));
  EXPECT_EQ(nginx->LastStatus("/file.bin"), 206);
}

// Each wait is bounded by --timeout; a transfer whose protected data connection waited
// for it at the end would take that long, so the successful runs must take far less.
TEST_F(QelvoGetTls, FtpsImplicitAndExplicit) {
  VsftpdPeer implicitPeer(false, VsftpdTlsConf(*pki, true));
  VsftpdPeer explicitPeer(false, VsftpdTlsConf(*pki, false));
  VsftpdPeer plainPeer;
  for (const VsftpdPeer* p : {&implicitPeer, &explicitPeer, &plainPeer}) {
    ASSERT_TRUE(p->ok) << p->error;
    p->Serve("file.bin", body);
  }
  constexpr int kTimeoutMs = 20000;
  const string login = "--timeout " + std::to_string(kTimeoutMs) + " --ftp-user " + string(kFtpUser) +
                       " --ftp-pass " + string(kFtpPass) + " ";
  auto url = [](const char* scheme, const VsftpdPeer& p) {
    return string(scheme) + "://localhost:" + std::to_string(p.port) + "/file.bin";
  };
  struct Case {
    string args;
    // The nonzero sizes 2000001 and 777 are checked after the loop as REST offsets in the server
    // logs.
    size_t partBytes;  // a part file left by an earlier run
    int exitCode;
    const char* says;
  } cases[] = {
      {CaCert() + login + url("ftps", implicitPeer), 0, 0, ""},
      {CaCert() + login + "--ftp-tls " + url("ftp", explicitPeer), 0, 0, ""},
      {CaCert() + login + url("ftps", implicitPeer), 2000001, 0, ""},
      {CaCert() + login + "--ftp-tls " + url("ftp", explicitPeer), 777, 0, ""},
      {login + url("ftps", implicitPeer), 0, 7,
       "TLS with localhost failed: certificate verify failed: unable to get local issuer certificate"},
      {"--insecure " + login + url("ftps", implicitPeer), 0, 0, ""},
      {CaCert() + login + "--ftp-tls " + url("ftp", plainPeer), 0, 7, "the server does not offer TLS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " from " + std::to_string(c.partBytes));
    std::filesystem::remove_all(dest.Native());
    std::filesystem::create_directories(dest.Native());
    if (c.partBytes > 0) dest.Write("file.bin.part", body.substr(0, c.partBytes));
    const Outcome r = Get(Dest() + c.args, scratch);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.says), string::npos) << r.output;
    // Refused runs leave no file to check and their duration does not matter.
    if (c.exitCode != 0) continue;
    EXPECT_EQ(Checksum(ReadFile(dest.File("file.bin"))), Checksum(body));
    // A successful run must finish within 10000 ms, half the 20000 ms --timeout.
    EXPECT_LT(r.took.count(), kTimeoutMs / 2) << "the transfer waited for the timeout";
  }
  // The logs cover every case, so these offsets prove that each resumed run asked for the missing
  // tail only.
  EXPECT_NE(implicitPeer.Log().find("REST 2000001"), string::npos);
  EXPECT_NE(explicitPeer.Log().find("REST 777"), string::npos);
  // The plain server never saw the credentials.
  EXPECT_EQ(plainPeer.Log().find("USER " + string(kFtpUser)), string::npos);
}

}  // namespace
}  // namespace qelvo::download
