// Files past 2 GiB over HTTP (nginx) and FTP (vsftpd): fresh and resumed, byte-identical,
// at bounded memory, with figures that never wrap. The served file is sparse (data at
// its start and across the 2 GiB mark, holes elsewhere), so only the client writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>

#include "download/qv_download.h"
#include "tests/download/event_log.h"
#include "tests/download/test_servers.h"
#include "tests/support/files.h"
#include "tests/support/ftp_peers.h"

namespace qelvo::download::test {
// Named, not anonymous: the Windows unity build joins this file with the other suites'.
namespace large_file {

constexpr int64_t k2GiB = int64_t{1} << 31;
constexpr int64_t kSize = k2GiB + 1000;
constexpr int64_t kResumedAt = k2GiB + 500;  // the part file a resume finds
constexpr int64_t kPeakRssLimitKiB = 32 * 1024;

std::string Q(const std::string& path) { return ShellQuote(ShellPath(path)); }

// A sparse file of kSize bytes: 64 KiB of text at its start and 5096 bytes of other text
// from 4 KiB before the 2 GiB mark to its end.
bool MakeSparseFile(const std::string& path) {
  return RunShell("rm -f " + Q(path) + " && truncate -s " + std::to_string(kSize) + " " + Q(path) +
                  " && yes 'the head of a large file' | head -c 65536 | dd of=" + Q(path) +
                  " conv=notrunc status=none && yes 'bytes across the 2 GiB mark' | head -c 5096 | dd of=" + Q(path) +
                  " bs=4096 seek=" + std::to_string(k2GiB - 4096) + " oflag=seek_bytes conv=notrunc status=none");
}

// A part file left by an earlier run: the served file's first kResumedAt bytes (holes
// kept), dated as the server dates the file.
bool MakePartFile(const std::string& served, const std::string& part) {
  return RunShell("cp --sparse=always " + Q(served) + " " + Q(part) + " && truncate -s " + std::to_string(kResumedAt) +
                  " " + Q(part) + " && touch -r " + Q(served) + " " + Q(part));
}

bool SameBytes(const std::string& a, const std::string& b) { return RunQuiet("cmp " + Q(a) + " " + Q(b)); }

struct GetRun {
  int exitCode = -1;
  std::string output;
  int64_t peakRssKiB = -1;
};

// qelvo-get with its peak resident size measured by time(1). The sanitizer's quarantine
// of freed blocks is bounded like a release build's heap would be, so that the figure is
// the program's own.
GetRun RunGet(const std::vector<std::string>& args, const TempFolder& scratch) {
  const std::string out = scratch.File("get.out");
  const std::string rss = scratch.File("get.rss");
  std::string command =
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=1\" timeout -k 5 120 "
      "/usr/bin/time -f %M -o " +
      Q(rss) + " " + ShellQuote(QELVO_GET_PATH);
  for (const std::string& a : args) command += " " + ShellQuote(a);
  command += " >" + Q(out) + " 2>&1";
  GetRun r;
  r.exitCode = ShellStatus(command);
  r.output = ReadFile(out);
  std::istringstream lines(ReadFile(rss));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) r.peakRssKiB = std::stoll(line);
  return r;
}

// Every progress line counts up to the whole size, none shows a negative or wrapped figure.
void ExpectProgressToTheWholeFile(const std::string& output) {
  const std::regex progress(R"(^ *(-?\d+) / (-?\d+) bytes +(-?\d+)%)");
  int lines = 0;
  int64_t last = -1;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, progress)) continue;
    ++lines;
    const int64_t done = std::stoll(m[1].str()), total = std::stoll(m[2].str());
    EXPECT_GE(done, last) << line;
    EXPECT_EQ(total, kSize) << line;
    EXPECT_GE(std::stoll(m[3].str()), 0) << line;
    last = done;
  }
  EXPECT_GT(lines, 0) << output;
  EXPECT_EQ(last, kSize) << output;
}

class LargeFile : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "measured through /proc-less Wine: the Linux build covers it";
#endif
    if (!HaveTool("truncate") || !NativeExists(std::string("/usr/bin/time"))) GTEST_SKIP() << "no truncate or time(1)";
  }
  TempFolder dest{"large"};
  TempFolder scratch{"large-run"};
};

struct Served {
  std::string what;
  std::string url;
  std::string path;  // native path of the sparse file the server reads
};

// The two servers, each with the sparse file; the FTP peer lives as long as the object.
class LargeServers {
 public:
  LargeServers() {
    NginxServer& n = StartedNginx();
    http_ = n.ServedPath("large.bin");
    ok = MakeSparseFile(http_);
    ftp_ = std::make_unique<qelvo::test::VsftpdPeer>();
    if (!ftp_->ok) {
      ok = false;
      error = ftp_->error;
      return;
    }
    RunShell("mkdir -p " + Q(ftp_->Root() + "/pub"));
    ok = ok && MakeSparseFile(ftp_->Root() + "/pub/large.bin");
    list = {
        {"http", n.Url("/files/large.bin"), http_},
        {"ftp", "ftp://127.0.0.1:" + std::to_string(ftp_->port) + "/pub/large.bin", ftp_->Root() + "/pub/large.bin"}};
  }
  ~LargeServers() { std::filesystem::remove(http_); }
  std::string FtpLog() const { return ftp_->Log(); }
  bool ok = false;
  std::string error;
  std::vector<Served> list;

 private:
  std::string http_;
  std::unique_ptr<qelvo::test::VsftpdPeer> ftp_;
};

TEST_F(LargeFile, QelvoGetFetchesAndResumesPast2GiBAtBoundedMemory) {
  LargeServers servers;
  ASSERT_TRUE(servers.ok) << servers.error;
  for (const Served& s : servers.list) {
    SCOPED_TRACE(s.what);
    const std::string local = dest.File("large.bin");
    {
      SCOPED_TRACE("fresh");
      const GetRun r = RunGet({"--retry", "0", "-d", dest.Native(), "-o", "large.bin", s.url}, scratch);
      ASSERT_EQ(r.exitCode, 0) << r.output;
      EXPECT_TRUE(SameBytes(local, s.path));
      EXPECT_GT(r.peakRssKiB, 0);
      EXPECT_LT(r.peakRssKiB, kPeakRssLimitKiB);
      ExpectProgressToTheWholeFile(r.output);
      std::filesystem::remove(local);
    }
    {
      SCOPED_TRACE("resumed");
      ASSERT_TRUE(MakePartFile(s.path, local + ".part"));
      const GetRun r = RunGet({"--retry", "0", "-d", dest.Native(), "-o", "large.bin", s.url}, scratch);
      ASSERT_EQ(r.exitCode, 0) << r.output;
      EXPECT_TRUE(SameBytes(local, s.path));
      EXPECT_FALSE(NativeExists(local + ".part"));
      EXPECT_LT(r.peakRssKiB, kPeakRssLimitKiB);
      ExpectProgressToTheWholeFile(r.output);
      std::filesystem::remove(local);
    }
  }
  // Only the missing tail was asked for.
  EXPECT_EQ(StartedNginx().LastStatus("/files/large.bin"), 206);
  EXPECT_NE(servers.FtpLog().find("REST " + std::to_string(kResumedAt)), std::string::npos) << servers.FtpLog();
}

// The component's documented 32-bit event fields past 2 GiB: held at their bound, never
// wrapped or negative, while the driver's own counts are exact.
TEST_F(LargeFile, EventFieldsSaturateOnAResumePast2GiB) {
  LargeServers servers;
  ASSERT_TRUE(servers.ok) << servers.error;
  for (const Served& s : servers.list) {
    SCOPED_TRACE(s.what);
    const std::string local = dest.File("large.bin");
    ASSERT_TRUE(MakePartFile(s.path, local + ".part"));
    TQvDownload dl;
    dl.Protocolo = s.what == "ftp" ? protFTP : protHTTP;
    EventLog log;
    log.Attach(dl);
    dl.SetDownloadDest(dest.Windows() + "\\");
    dl.SetDownloadNomeArq("large.bin");
    dl.SetDownloadUrl(s.url);
    dl.StartDownload();
    ASSERT_TRUE(dl.Driver().Finished()) << dl.Outcome().Reason;
    EXPECT_TRUE(SameBytes(local, s.path));
    EXPECT_EQ(dl.Driver().BytesResumed(), kResumedAt);
    EXPECT_EQ(dl.Driver().BytesToDownload(), kSize);
    EXPECT_EQ(dl.Driver().BytesDownloaded(), kSize);
    // Before the body starts nothing is counted; from there the resumed bytes are.
    int32_t lastDownloaded = -1;
    for (const TEvent& e : log.events) {
      if (e.kind != TEvent::Monitor && e.kind != TEvent::Hook) continue;
      EXPECT_GE(e.toDownload, 0);
      EXPECT_GE(e.downloaded, 0);
      if (e.downloaded != 0) {
        EXPECT_EQ(e.downloaded, std::numeric_limits<int32_t>::max());
      }
      if (e.kind == TEvent::Monitor) {
        lastDownloaded = e.downloaded;
        EXPECT_GE(e.speed, 0);
      }
    }
    EXPECT_EQ(lastDownloaded, std::numeric_limits<int32_t>::max());
    std::filesystem::remove(local);
  }
}

// Whatever a server sends that is not the file (an endless head, endless cookies, an
// endless error page or name-probe answer), qelvo-get's memory stays under the same bound
// and the run ends with a reason. Each server would send 48 MiB.
using PeakMemory = LargeFile;

TEST_F(PeakMemory, HostileServersKeepQelvoGetUnder32MiB) {
  constexpr int kPieces = 48 * 16;  // of 64 KiB
  const std::string pad(65536 - 16, 'p');
  using Piece = std::function<std::string(int)>;
  auto endless = [&](std::string head, Piece piece) {
    return [head, piece](ScriptConnection& c, const std::string&, int) {
      c.Send(head);
      for (int i = 0; i < kPieces; ++i) c.Send(piece(i));
    };
  };
  struct Case {
    const char* what;
    std::string path;
    ScriptServer::Handler server;
  };
  const Case cases[] = {
      {"endless header lines", "/f.bin",
       endless("HTTP/1.1 200 OK\r\n", [&](int) { return "X-Pad: " + pad.substr(0, 1000) + "\r\n"; })},
      {"endless Set-Cookie lines", "/f.bin",
       endless("HTTP/1.1 200 OK\r\n",
               [&](int i) { return "Set-Cookie: c" + std::to_string(i) + "=" + pad.substr(0, 3000) + "\r\n"; })},
      {"endless 404 page", "/f.bin", endless("HTTP/1.0 404 Not Found\r\n\r\n", [&](int) { return pad; })},
      {"endless chunked 500", "/f.bin",
       endless("HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n",
               [&](int) { return "FFF0\r\n" + pad + "\r\n"; })},
      {"endless answer to the name probe", "/dir/", endless("HTTP/1.0 200 OK\r\n\r\n", [&](int) { return pad; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptServer server(c.server);
    const GetRun r = RunGet({"--retry", "0", "--timeout", "5000", "-d", dest.Native(), server.Url(c.path)}, scratch);
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("qelvo-get: "), std::string::npos) << r.output;
    EXPECT_GT(r.peakRssKiB, 0) << r.output;
    EXPECT_LT(r.peakRssKiB, kPeakRssLimitKiB) << r.output;
    std::printf("%s: peak %lld KiB\n", c.what, static_cast<long long>(r.peakRssKiB));
  }
}

}  // namespace large_file
}  // namespace qelvo::download::test
