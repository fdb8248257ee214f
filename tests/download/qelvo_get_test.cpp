// qelvo-get's exit status on the cases its users meet.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "download/http_validator.h"
#include "tests/download/test_servers.h"
#include "tests/support/environment.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/ftp_peers.h"
#include "tests/support/peers.h"

namespace qelvo::download::test {
namespace {

struct RunResult {
  int exitCode = -1;
  std::string output;  // stdout and stderr
  int stopMs = -1;     // from the signal to the program's exit, when one was sent
};

// How a run is disturbed: a signal sent once a shell condition shows the run has reached
// the point under test (a request seen, bytes received), and shell lines run before
// qelvo-get starts (limits and the like).
struct RunOptions {
  const char* signal = nullptr;  // "INT", "TERM"
  std::string signalWhen;
  std::string shellSetup;
};

std::string OutputFile(const TempFolder& scratch) { return scratch.File("qelvo-get.out"); }
std::string FileHasBytes(const std::string& path) { return "[ -s " + ShellQuote(ShellPath(path)) + " ]"; }
// The progress line of a run that has received some of the file's bytes.
std::string ProgressShowsBytesOf(const TempFolder& scratch, int size) {
  return "grep -qE " + ShellQuote("[1-9][0-9]* / " + std::to_string(size) + " bytes") + " " +
         ShellQuote(ShellPath(OutputFile(scratch)));
}

// Runs qelvo-get with a bounded wait, through the shell so that the Windows build runs
// its program the same way. A signal waits for its condition, not for a time: on a loaded
// machine the program may take a second just to start.
RunResult RunGet(const std::vector<std::string>& args, const TempFolder& scratch, const RunOptions& options = {}) {
  const std::string outFile = OutputFile(scratch);
  const std::string stopFile = scratch.File("stop-ms");
  std::string run = options.signal ? "timeout -k 5 --preserve-status 60 " : "timeout -k 5 60 ";
  run += ShellQuote(QELVO_GET_PATH);
  for (const std::string& a : args) run += " " + ShellQuote(a);
  run += " >" + ShellQuote(ShellPath(outFile)) + " 2>&1";
  // The last run's output must not satisfy this run's condition.
  std::string command = "rm -f " + ShellQuote(ShellPath(outFile)) + "; " + options.shellSetup;
  if (options.signal)
    command += "(" + run + " & p=$!; i=0; while [ $i -lt 400 ] && ! " + options.signalWhen +
               "; do sleep 0.05; i=$((i+1)); done; s=$(date +%s%N); kill -s " + options.signal +
               " $p; wait $p; rc=$?; echo $((($(date +%s%N) - s) / 1000000)) >" + ShellQuote(ShellPath(stopFile)) +
               "; exit $rc)";
  else
    command += run;
  RunResult r;
  for (int attempt = 0; attempt < 2; ++attempt) {
    r.exitCode = ShellStatus(command);
    r.output = r.exitCode == 124 && !options.signal ? "timed out" : ReadFile(outFile);
    if (!WineLostTheRun(r.exitCode, r.output)) break;
  }
  if (options.signal) r.stopMs = std::atoi(ReadFile(stopFile).c_str());
  return r;
}

class QelvoGet : public ::testing::Test {
 protected:
  NginxServer& Nginx() { return StartedNginx(); }
  TempFolder dest;
  TempFolder scratch;
};

TEST_F(QelvoGet, ExitStatusTellsWhetherTheFileWasFinished) {
  NginxServer& n = Nginx();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    const char* saysWhy;
  };
  const std::string d = dest.Native();
  const RefusingPort refusing;
  ScriptServer loop([](ScriptConnection& c, const std::string&, int) {
    c.Send(HttpHead(302, {"Location: /again", "Content-Length: 0"}));
  });
  ScriptServer nameless(
      [](ScriptConnection& c, const std::string&, int) { c.Send(HttpHead(200, {"Content-Length: 2"}) + "ok"); });
  // A URL that names no file is probed for the server's name; the probe is part of the
  // download: it follows only what the download follows and fails with its reasons.
  ScriptServer elsewhere(
      [](ScriptConnection& c, const std::string&, int) { c.Send(HttpHead(200, {"Content-Length: 5"}) + "wrong"); });
  auto redirectingTo = [](const std::string& target) {
    return [target](ScriptConnection& c, const std::string&, int) {
      c.Send(HttpHead(302, {"Location: " + target, "Content-Length: 0"}));
    };
  };
  ScriptServer toFtp(redirectingTo("ftp://127.0.0.1:" + elsewhere.PortText() + "/x.bin"));
  ScriptServer toGopher(redirectingTo("gopher://127.0.0.1:" + elsewhere.PortText() + "/x.bin"));
  const Case cases[] = {
      {"finished", {"-q", "-d", d, n.Url("/files/a.bin")}, 0, ""},
      {"finished under another name", {"-d", d, "-o", "other.bin", n.Url("/files/small.bin")}, 0, "other.bin"},
      {"name from the server", {"-q", "-d", d, n.Url("/named/")}, 0, ""},
      {"redirected", {"-q", "-d", d, "-o", "r.bin", n.Url("/redirect")}, 0, ""},
      {"404", {"-d", d, n.Url("/files/nope.bin")}, 4, "qelvo-get: the server has no such file (HTTP 404)"},
      {"500, not retried", {"--retry", "0", "-d", d, n.Url("/fail500")}, 4, "HTTP status 500"},
      {"refused, not retried",
       {"--retry", "0", "-d", d, "http://127.0.0.1:" + refusing.PortText() + "/x.bin"},
       5,
       "socket error 10061"},
      {"redirect loop", {"-d", d, "-o", "loop.bin", loop.Url("/again")}, 1, "more than 10 redirects"},
      {"no URL", {"-d", d}, 2, "no URL"},
      {"unknown option", {"--frobnicate", n.Url("/files/a.bin")}, 2, "unknown option"},
      {"bad timeout", {"--timeout", "soon", n.Url("/files/a.bin")}, 2, "--timeout"},
      {"missing folder is created", {"-q", "-d", d + "/new/folder", n.Url("/files/a.bin")}, 0, ""},
      {"folder that is a file", {"-d", d + "/new/folder/a.bin", n.Url("/files/a.bin")}, 3, "not a folder"},
      {"no file name anywhere", {"-d", d, nameless.Url("/")}, 2, "the URL names no file; give its name with -o NAME"},
      {"ftp server unreachable",
       {"--retry", "0", "-d", d, "ftp://127.0.0.1:" + refusing.PortText() + "/pub/x.bin"},
       5,
       "socket error 10061"},
      {"version", {"--version"}, 0, "qelvo-get "},
      {"unknown scheme",
       {"-d", d, "gopher://127.0.0.1:" + refusing.PortText() + "/x.bin"},
       2,
       "unsupported protocol \"gopher\""},
      {"bad --retry", {"--retry", "-1", n.Url("/files/a.bin")}, 2, "--retry"},
      {"name probe redirected to ftp://", {"-d", d, toFtp.Url("/dir/")}, 1, "redirected to ftp://"},
      {"name probe redirected to gopher://", {"-d", d, toGopher.Url("/dir/")}, 1, "redirected to gopher://"},
      {"name probe answered 404", {"-d", d, n.Url("/no-such-folder/")}, 4, "the server has no such file (HTTP 404)"},
      {"name probe refused",
       {"--retry", "0", "-d", d, "http://127.0.0.1:" + refusing.PortText() + "/"},
       5,
       "socket error 10061"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = RunGet(c.args, scratch);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.saysWhy), std::string::npos) << r.output;
  }
  EXPECT_EQ(ReadFile(dest.File("a.bin")), n.Content("a.bin"));
  EXPECT_EQ(ReadFile(dest.File("other.bin")), n.Content("small.bin"));
  EXPECT_EQ(ReadFile(dest.File("served name.bin")), n.Content("named-source.bin"));
  // A download that got no byte of the file leaves no empty part file and says nothing
  // is kept.
  EXPECT_FALSE(NativeExists(dest.File("nope.bin.part")));
  EXPECT_EQ(elsewhere.Accepted(), 0) << "a redirect the download does not follow sent nothing there";
  const RunResult r = RunGet({"-d", dest.Native(), n.Url("/files/nope.bin")}, scratch);
  EXPECT_EQ(r.output.find("kept for a later run"), std::string::npos) << r.output;
}

// A cut transfer exits 1 and keeps its part file; the next run resumes and finishes.
TEST_F(QelvoGet, CutTransferIsFinishedByTheNextRun) {
  NginxServer& n = Nginx();
  const std::string& content = n.Content("a.bin");
  const std::string modified = "Last-Modified: " + HttpDateOfFile(n.ServedPath("a.bin"));
  ScriptServer cut([&](ScriptConnection& c, const std::string&, int) {
    c.Send(HttpHead(200, {"Content-Length: " + std::to_string(content.size()), modified}) +
           content.substr(0, 400000));
  });
  RunResult r = RunGet({"-q", "--retry", "0", "-d", dest.Native(), "-o", "a.bin", cut.Url("/files/a.bin")}, scratch);
  EXPECT_EQ(r.exitCode, 5) << r.output;
  // An orderly early close in the user's terms, not as a connection reset.
  EXPECT_NE(r.output.find("the server closed the connection after 400000 of " + std::to_string(content.size()) +
                          " bytes"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("kept for a later run"), std::string::npos) << r.output;
  ASSERT_TRUE(NativeExists(dest.File("a.bin.part")));
  EXPECT_FALSE(NativeExists(dest.File("a.bin")));
  r = RunGet({"-d", dest.Native(), n.Url("/files/a.bin")}, scratch);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(n.LastStatus("/files/a.bin"), 206);
  EXPECT_EQ(ReadFile(dest.File("a.bin")), content);
  EXPECT_FALSE(NativeExists(dest.File("a.bin.part")));
  // The last progress line shows the whole file.
  EXPECT_NE(r.output.find(" 100%"), std::string::npos) << r.output;
}

// Ctrl-C and SIGTERM stop a silent wait within a second (the name probe's too); --max-time
// bounds a server that trickles or stays silent. Both say why and keep what arrived.
TEST_F(QelvoGet, SignalsAndMaxTimeStopTheTransfer) {
  // One server per case: a held or trickling connection holds its server's thread.
  auto silentAfterMarking = [](const std::string& mark) {
    return [mark](ScriptConnection& c, const std::string&, int) {
      WriteFile(mark, "asked");
      c.Hold(20000);
    };
  };
  const std::string askedInt = scratch.File("asked-int"), askedTerm = scratch.File("asked-term");
  ScriptServer silent(silentAfterMarking(askedInt)), silent2(silentAfterMarking(askedTerm));
  // The same for the name probe of a URL that names no file.
  const std::string probedInt = scratch.File("probed-int"), probedTerm = scratch.File("probed-term");
  ScriptServer probed(silentAfterMarking(probedInt)), probed2(silentAfterMarking(probedTerm)),
      probed3(silentAfterMarking(scratch.File("probed-max")));
  auto trickling = [](ScriptConnection& c, const std::string&, int) {
    c.Send(HttpHead(200, {"Content-Length: 1000"}));
    c.SendSlowly(std::string(1000, 't'), 1, 200);
  };
  ScriptServer trickle(trickling), trickle2(trickling);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    RunOptions options;
    const char* saysWhy;
    bool keepsBytes;
  };
  const Case cases[] = {
      {"SIGINT during a silent wait", {"-d", dest.Native(), "--timeout", "30000", silent.Url("/s.bin")},
       {"INT", FileHasBytes(askedInt), ""}, "interrupted", false},
      {"SIGTERM during a silent wait", {"-d", dest.Native(), "--timeout", "30000", silent2.Url("/s.bin")},
       {"TERM", FileHasBytes(askedTerm), ""}, "interrupted", false},
      {"SIGINT while a server trickles", {"-d", dest.Native(), trickle.Url("/t.bin")},
       {"INT", ProgressShowsBytesOf(scratch, 1000), ""}, "interrupted", true},
      {"--max-time while a server trickles", {"-d", dest.Native(), "--max-time", "1", trickle2.Url("/m.bin")}, {},
       "--max-time of 1 s reached", true},
      {"SIGINT during the name probe", {"-d", dest.Native(), "--timeout", "30000", probed.Url("/dir/")},
       {"INT", FileHasBytes(probedInt), ""}, "interrupted", false},
      {"SIGTERM during the name probe", {"-d", dest.Native(), "--timeout", "30000", probed2.Url("/dir/")},
       {"TERM", FileHasBytes(probedTerm), ""}, "interrupted", false},
      {"--max-time during the name probe",
       {"-d", dest.Native(), "--timeout", "30000", "--max-time", "1", probed3.Url("/dir/")}, {},
       "--max-time of 1 s reached", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
#ifdef _WIN32
    // A Windows console program has no termination request to answer: under Wine, SIGTERM
    // ends the process outright, with no console event (Ctrl-C comes through the console
    // handler).
    if (c.options.signal && std::string(c.options.signal) == "TERM") {
      std::printf("case skipped: %s: Wine ends a Windows program on SIGTERM without any event\n", c.what);
      continue;
    }
#endif
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = RunGet(c.args, scratch, c.options);
    if (c.options.signal)
      EXPECT_LT(r.stopMs, 1500) << r.output;
    else
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    EXPECT_EQ(r.exitCode, c.options.signal ? 8 : 6) << r.output;
    EXPECT_NE(r.output.find(c.saysWhy), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("kept for a later run") != std::string::npos, c.keepsBytes) << r.output;
  }
  EXPECT_GT(ReadFile(dest.File("t.bin.part")).size(), 0u);
  EXPECT_GT(ReadFile(dest.File("m.bin.part")).size(), 0u);
  EXPECT_FALSE(NativeExists(dest.File("s.bin.part")));
}

// A file that cannot grow (a full disk, here a file size limit) fails the download with
// the OS's reason and the part file's path, and keeps what was written.
TEST_F(QelvoGet, FullDiskKeepsThePartFileAndSaysWhy) {
  constexpr size_t kLimit = 200 * 512;
  const std::string body = RandomBytes(300000, 3);
  ScriptServer server([&](ScriptConnection& c, const std::string&, int) {
    c.Send(HttpHead(200, {"Content-Length: " + std::to_string(body.size())}) + body);
  });
  RunOptions limited;
  limited.shellSetup = "trap '' XFSZ; ulimit -f 200; ";  // 200 blocks of 512 bytes
  const RunResult r = RunGet({"-q", "-d", dest.Native(), server.Url("/full.bin")}, scratch, limited);
  EXPECT_EQ(r.exitCode, 3) << r.output;
#ifdef _WIN32
  // Wine reports the Linux file-size limit as a general failure of its own wording.
  EXPECT_NE(r.output.find("Cannot write"), std::string::npos) << r.output;
#else
  EXPECT_NE(r.output.find("File too large"), std::string::npos) << r.output;
#endif
  EXPECT_NE(r.output.find("full.bin.part"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFile(dest.File("full.bin.part")), body.substr(0, kLimit));
  EXPECT_FALSE(NativeExists(dest.File("full.bin")));
}

TEST_F(QelvoGet, TimeoutAndProxyOptionsReachTheDownload) {
  ScriptServer proxy([](ScriptConnection& c, const std::string& request, int) {
    if (request.rfind("GET http://pkg.invalid:8997/p.bin HTTP/1.0\r\n", 0) == 0 &&
        request.find("\r\nProxy-Authorization: Basic dTpw\r\n") != std::string::npos)
      c.Send(HttpHead(200, {"Content-Length: 2"}) + "ok");
    else
      c.Hold(5000);
  });
  const std::string p = "127.0.0.1:" + std::to_string(proxy.Port());
  RunResult r = RunGet({"-q", "-d", dest.Native(), "--proxy", p, "--proxy-user", "u", "--proxy-pass", "p",
                        "http://pkg.invalid:8997/p.bin"},
                       scratch);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile(dest.File("p.bin")), "ok");
  // Without credentials the peer stays silent: the timeout ends the wait.
  r = RunGet(
      {"-q", "--retry", "0", "-d", dest.Native(), "--timeout", "300", "--proxy", p, "http://pkg.invalid:8997/q.bin"},
      scratch);
  EXPECT_EQ(r.exitCode, 6) << r.output;
  EXPECT_NE(r.output.find("10060"), std::string::npos) << r.output;
}


#ifdef QELVO_WITHOUT_TLS
// A build without a TLS layer fails https:// with the inert layer's error.
TEST_F(QelvoGet, HttpsWithoutATlsLayerSaysSo) {
  ScriptServer server([](ScriptConnection& c, const std::string&, int) { c.Hold(5000); });
  const RunResult r =
      RunGet({"-d", dest.Native(), "--timeout", "5000", "https://127.0.0.1:" + server.PortText() + "/s.bin"}, scratch);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("SSL/TLS support is not compiled!"), std::string::npos) << r.output;
}
#endif

// ftp:// URLs: credentials from the URL or the options, passive or active, resumed part
// files, and the exit status of refusals.
TEST_F(QelvoGet, FtpDownloads) {
  VsftpdPeer ftp;
  ASSERT_TRUE(ftp.ok) << ftp.error;
  const std::string body = ::qelvo::test::TestBody(2 * 1024 * 1024 + 3, 4);
  ftp.Serve("pub/f.bin", body);
  const std::string d = dest.Native();
  const std::string hostPort = "127.0.0.1:" + std::to_string(ftp.port);
  const std::string userUrl = "ftp://" + std::string(kFtpUser) + ":" + kFtpPass + "@" + hostPort + "/pub/f.bin";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    const char* saysWhy;
  };
  const Case cases[] = {
      {"user in the URL", {"-q", "-d", d, "-o", "a.bin", userUrl}, 0, ""},
      {"user from the options, active",
       {"-q", "-d", d, "-o", "b.bin", "--ftp-active", "--ftp-user", kFtpUser, "--ftp-pass", kFtpPass,
        "ftp://" + hostPort + "/pub/f.bin"},
       0,
       ""},
      {"anonymous", {"-d", d, "-o", "c.bin", "ftp://" + hostPort + "/pub/f.bin"}, 0, "c.bin"},
      {"missing file", {"-d", d, "ftp://" + hostPort + "/pub/none.bin"}, 4, "the server has no such file (FTP 550"},
      {"wrong password",
       {"-d", d, "--ftp-user", kFtpUser, "--ftp-pass", "wrong", "ftp://" + hostPort + "/pub/f.bin"},
       4,
       "FTP reply 530"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = RunGet(c.args, scratch);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.saysWhy), std::string::npos) << r.output;
  }
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) EXPECT_EQ(ReadFile(dest.File(name)), body) << name;
  EXPECT_NE(ftp.Log().find("\"PORT 127,0,0,1,"), std::string::npos);

  WriteFile(dest.File("f.bin.part"), body.substr(0, 777777));
  const RunResult r = RunGet({"-q", "-d", d, userUrl}, scratch);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile(dest.File("f.bin")), body);
  EXPECT_NE(ftp.Log().find("\"REST 777777\""), std::string::npos);
}

}  // namespace
}  // namespace qelvo::download::test

namespace qelvo::download::test {
namespace {

// One run through a link that drops six times finishes the file, says each time that the
// link dropped and which try comes next, and keeps counting across tries.
TEST_F(QelvoGet, OneRunFinishesThroughSixCuts) {
  NginxServer& n = Nginx();
  FaultProxy link(n.Port(), {{Fault::CutReset, 150000},
                             {Fault::CutClose, 300000},
                             {Fault::Stall, 200000},
                             {Fault::Reject},
                             {Fault::CutClose, 250000},
                             {Fault::CutReset, 100000}});
  const RunResult r =
      RunGet({"-d", dest.Native(), "--timeout", "1000", "--retry-max-wait", "0", link.Url("/files/a.bin")}, scratch);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile(dest.File("a.bin")), n.Content("a.bin"));
  int drops = 0;
  for (size_t at = r.output.find("qelvo-get: link dropped ("); at != std::string::npos;
       at = r.output.find("qelvo-get: link dropped (", at + 1))
    ++drops;
  EXPECT_EQ(drops, 6) << r.output;
  EXPECT_NE(r.output.find("(try 7)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("10060"), std::string::npos) << r.output;  // the stall, in the user's terms
  EXPECT_NE(r.output.find(" 100%"), std::string::npos) << r.output;
}

// A dead server fails after --retry tries in a row with the reason; Ctrl-C during a wait
// between tries stops at once and keeps the part file.
TEST_F(QelvoGet, DeadServerAndCtrlCDuringTheWait) {
  const RefusingPort down;
  RunResult r = RunGet(
      {"-d", dest.Native(), "--retry", "2", "--retry-max-wait", "0", "http://127.0.0.1:" + down.PortText() + "/x.bin"},
      scratch);
  EXPECT_EQ(r.exitCode, 5) << r.output;
  EXPECT_NE(r.output.find("socket error 10061"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("(gave up after 3 tries)"), std::string::npos) << r.output;

  NginxServer& n = Nginx();
  // The second try is told to come back in 30 s: the signal comes during that wait.
  FaultProxy link(n.Port(), {{Fault::CutClose, 200000}, {Fault::Answer503, 0, 30}});
  RunOptions ctrlC;
  ctrlC.signal = "INT";
  ctrlC.signalWhen = "grep -q 'try 3' " + ShellQuote(ShellPath(OutputFile(scratch)));
  r = RunGet({"-d", dest.Native(), "--retry-max-wait", "30", link.Url("/files/a.bin")}, scratch, ctrlC);
  EXPECT_EQ(r.exitCode, 8) << r.output;
  EXPECT_LT(r.stopMs, 1500) << r.output;
  EXPECT_NE(r.output.find("interrupted"), std::string::npos) << r.output;
  const std::string part = ReadFile(dest.File("a.bin.part"));
  EXPECT_GT(part.size(), 100000u) << r.output;  // the bytes of the first try, less the head
  EXPECT_TRUE(part == n.Content("a.bin").substr(0, part.size()));
  EXPECT_EQ(link.Connections(), 2);
}

}  // namespace
}  // namespace qelvo::download::test

namespace qelvo::download::test {
namespace {

// The replies an FTP server gives a download of /x.bin up to the transfer: logon and
// setup, SIZE, then PASV (or PORT), TYPE and, when resuming, REST.
const std::vector<std::string> kFtpLogonReplies = {"331 p\r\n", "230 in\r\n", "200 I\r\n", "200 F\r\n",
                                                   "200 S\r\n", "350 r\r\n",  "350 r\r\n", "350 r\r\n"};

std::string PasvReplyFor(int port) {
  return "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256) +
         ")\r\n";
}

// A control connection that answers these replies, one per command, then says nothing
// more until the client leaves.
Script FtpRepliesThenSilence(const std::vector<std::string>& replies, bool greet = true) {
  Script s;
  if (greet) s.push_back(Send("220 hi\r\n"));
  for (const std::string& r : replies) {
    s.push_back(ReadLine());
    s.push_back(Send(r));
  }
  s.push_back(DrainToClose());
  return s;
}

std::vector<std::string> Then(std::vector<std::string> head, const std::vector<std::string>& more) {
  head.insert(head.end(), more.begin(), more.end());
  return head;
}

// A silent --timeout 60000 wait in every phase of an FTP download ends within a fraction of
// a second once --max-time is reached (the servers fall silent, and would close only after
// 5 s); a QUIT nobody answers does not hold the exit either.
TEST_F(QelvoGet, MaxTimeStopsEveryFtpWait) {
  const std::string body = RandomBytes(1000, 12);
  ScriptServer stalledData({Script{DrainToClose()}}), wholeData({Script{Send(body), Close()}}),
      quitData({Script{Send(body), Close()}});
  const auto& logon = kFtpLogonReplies;
  struct Case {
    const char* what;
    const char* name;
    Script control;
    bool active;
    bool resume;
  };
  const Case cases[] = {
      {"the greeting", "g.bin", FtpRepliesThenSilence({}, false), false, false},
      {"the logon", "l.bin", FtpRepliesThenSilence({"331 p\r\n"}), false, false},
      {"SIZE", "s.bin", FtpRepliesThenSilence(logon), false, false},
      {"PASV", "p.bin", FtpRepliesThenSilence(Then(logon, {"213 1000\r\n"})), false, false},
      {"REST", "r.bin",
       FtpRepliesThenSilence(Then(logon, {"213 1000\r\n", PasvReplyFor(stalledData.Port()), "200 I\r\n"})), false,
       true},
      {"the transfer", "t.bin",
       FtpRepliesThenSilence(
           Then(logon, {"213 1000\r\n", PasvReplyFor(stalledData.Port()), "200 I\r\n", "150 go\r\n"})),
       false, false},
      {"the active data connection", "a.bin",
       FtpRepliesThenSilence(Then(logon, {"213 1000\r\n", "200 PORT ok\r\n", "200 I\r\n", "150 go\r\n"})), true, false},
      {"the final reply", "f.bin",
       FtpRepliesThenSilence(Then(logon, {"213 1000\r\n", PasvReplyFor(wholeData.Port()), "200 I\r\n", "150 go\r\n"})),
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptServer control({c.control});
    if (c.resume) WriteFile(dest.File(std::string(c.name) + ".part"), body.substr(0, 10));
    std::vector<std::string> args = {"--retry", "0", "--timeout", "60000", "--max-time", "1", "-d", dest.Native()};
    if (c.active) args.push_back("--ftp-active");
    args.push_back("ftp://u:p@127.0.0.1:" + control.PortText() + "/" + c.name);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = RunGet(args, scratch);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500)) << r.output;
    EXPECT_EQ(r.exitCode, 6) << r.output;
    EXPECT_NE(r.output.find("--max-time of 1 s reached"), std::string::npos) << r.output;
  }

  // A finished transfer whose QUIT is never answered.
  ScriptServer control({FtpRepliesThenSilence(
      Then(logon, {"213 1000\r\n", PasvReplyFor(quitData.Port()), "200 I\r\n", "150 go\r\n226 ok\r\n"}))});
  const auto start = std::chrono::steady_clock::now();
  const RunResult r =
      RunGet({"-q", "--timeout", "60000", "-d", dest.Native(), "ftp://u:p@127.0.0.1:" + control.PortText() + "/q.bin"},
             scratch);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000)) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile(dest.File("q.bin")), body);
}

#ifndef _WIN32
// True once a connection to 127.0.0.1:port is established (the kernel's table).
std::string ConnectionTo(int port) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", port);
  return "grep -qE '^ *[0-9]+: 0100007F:" + std::string(hex) + " [0-9A-F]{8}:[0-9A-F]{4} 01 ' /proc/net/tcp";
}

// SIGTERM during a silent greeting, and a connect to a host that never answers, for FTP and
// HTTP: --timeout bounds it, --max-time and signals end it.
TEST_F(QelvoGet, SignalsAndLimitsEndSilentConnects) {
  ScriptServer silent({FtpRepliesThenSilence({}, false)});
  RunOptions term;
  term.signal = "TERM";
  term.signalWhen = ConnectionTo(silent.Port());
  RunResult r = RunGet({"--timeout", "60000", "-d", dest.Native(), "ftp://127.0.0.1:" + silent.PortText() + "/g.bin"},
                       scratch, term);
  EXPECT_EQ(r.exitCode, 8) << r.output;
  EXPECT_LT(r.stopMs, 1500) << r.output;

  const SilentPort nobody;
  struct Case {
    const char* what;
    std::vector<std::string> limit;
    int exitCode;
    const char* saysWhy;
  };
  const Case cases[] = {
      {"--timeout", {"--timeout", "1000"}, 6, "10060"},
      {"--max-time", {"--timeout", "60000", "--max-time", "1"}, 6, "--max-time of 1 s reached"},
  };
  for (const char* scheme : {"http", "ftp"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(scheme) + " " + c.what);
      std::vector<std::string> args = {"--retry", "0", "-d", dest.Native()};
      args.insert(args.end(), c.limit.begin(), c.limit.end());
      args.push_back(std::string(scheme) + "://127.0.0.1:" + nobody.PortText() + "/n.bin");
      const auto start = std::chrono::steady_clock::now();
      r = RunGet(args, scratch);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000)) << r.output;
      EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
      EXPECT_NE(r.output.find(c.saysWhy), std::string::npos) << r.output;
    }
}
#endif

// Refused before any connection: a control character in the decoded path, a folder listing,
// and a proxy, which FTP would otherwise pass by.
TEST_F(QelvoGet, FtpRequestsRefusedBeforeConnecting) {
  ScriptServer server({FtpRepliesThenSilence({})});
  const std::string at = "ftp://u:p@127.0.0.1:" + server.PortText();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* saysWhy;
  };
  const Case cases[] = {
      {"NUL in the name", {at + "/a%00b.bin"}, "the command was refused locally: the path holds a control character"},
      {"CR LF in a folder", {at + "/x%0D%0ADELE%20y/b.bin"}, "the path holds a control character"},
      {"a folder listing", {at + "/pub;type=d"}, "folder listing"},
      {"a proxy",
       {"--proxy", "127.0.0.1:" + server.PortText(), at + "/c.bin"},
       "ftp:// through a proxy is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--retry", "0", "-d", dest.Native()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunGet(args, scratch);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find(c.saysWhy), std::string::npos) << r.output;
  }
  EXPECT_EQ(server.Accepted(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(Utf8Path(dest.Native()))) << "nothing created";
}

// -o takes a bare file name and is checked before anything connects, as is the URL's name;
// the refusals are in the tool's words with the native path.
TEST_F(QelvoGet, OutputNameIsCheckedBeforeConnecting) {
  ScriptServer server(
      [](ScriptConnection& c, const std::string&, int) { c.Send(HttpHead(200, {"Content-Length: 2"}) + "ok"); });
  std::filesystem::create_directories(dest.File("folder"));
  std::filesystem::create_directories(dest.File("busy.bin.part"));
  const std::string d = dest.Native();
  // A path as the program prints it: in the platform's own form.
  auto shown = [&](const std::string& name) {
#ifdef _WIN32
    return dest.WindowsFile(name);
#else
    return dest.File(name);
#endif
  };
  struct Case {
    std::string name;
    int exitCode;
    std::string says;
  };
  const Case cases[] = {
      {"..", 2, "-o takes a bare file name"},
      {".", 2, "-o takes a bare file name"},
      {"sub/x.bin", 2, "-o takes a bare file name"},
      {"sub\\x.bin", 2, "-o takes a bare file name"},
      {"c:x.bin", 2, "-o takes a bare file name"},
      {"folder", 3, shown("folder") + " is a folder"},
      {"busy.bin", 3, shown("busy.bin.part") + " is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunGet({"-d", d, "-o", c.name, server.Url("/f.bin")}, scratch);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
#ifndef _WIN32
    EXPECT_EQ(r.output.find("Z:\\"), std::string::npos) << r.output;  // the component's form of the path
#endif
  }
  // The same for the URL's name.
  RunResult r = RunGet({"-d", d, server.Url("/folder")}, scratch);
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_NE(r.output.find(shown("folder") + " is a folder"), std::string::npos) << r.output;
  EXPECT_EQ(server.Accepted(), 0);
  // A name the server chose that is already there: said in the tool's words.
  ScriptServer naming([](ScriptConnection& c, const std::string&, int) {
    c.Send(HttpHead(200, {"Content-Disposition: attachment; filename=\"taken.txt\"", "Content-Length: 2"}) + "ok");
  });
  WriteFile(dest.File("taken.txt"), "mine");
  r = RunGet({"-d", d, naming.Url("/dir/")}, scratch);
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_NE(r.output.find("the server named the file taken.txt, which already exists; it is not replaced: " +
                          shown("taken.txt")),
            std::string::npos)
      << r.output;
  EXPECT_EQ(ReadFile(dest.File("taken.txt")), "mine");
  // A name that ends in ".part" is the name the user wants, not a part file's.
  r = RunGet({"-q", "-d", d, "-o", "notes.part", server.Url("/f.bin")}, scratch);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile(dest.File("notes.part")), "ok");
}

}  // namespace
}  // namespace qelvo::download::test
