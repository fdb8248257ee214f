// Automatic resume through a link that breaks: the component resumes from the part file
// after transient failures, and only those, with growing waits that a stop ends at once.
// The link is a fault-injecting relay in front of nginx.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/download/download_fixture.h"
#include "tests/support/fault_proxy.h"
#include "tests/support/ports.h"

namespace qelvo::download::test {
namespace {

using Clock = std::chrono::steady_clock;

class AutomaticResume : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    dl.RetryLimit = 5;
    dl.RetryFirstWaitMs = 10;
    dl.RetryMaxWaitMs = 80;
    dl.Proxy().ProxyTimeout = 1000;  // a stall ends after a second
    dl.OnRetry = [this](void*, const TDownloadOutcome& failure, int nextTry, int32_t waitMs) {
      retries.push_back({failure, nextTry, waitMs});
    };
  }
  struct Retry {
    TDownloadOutcome failure;
    int nextTry;
    int32_t waitMs;
  };
  std::vector<Retry> retries;
};

// Six cuts, then a whole link: the file comes back byte-identical and resumed: the part
// file receives every byte once (within 10%), and the progress never goes back. A reset
// also discards what the client had not read yet (TCP drops it), so the bytes that crossed
// the relay are held to the bound only where the link closes or stalls.
TEST_F(AutomaticResume, SixCutsFinishTheFileByResuming) {
  NginxServer& n = Nginx();
  const std::string& content = n.Content("big.bin");
  const int64_t size = static_cast<int64_t>(content.size());
  struct Case {
    const char* what;
    std::vector<Fault> plan;
    bool lossless;
  };
  const Case cases[] = {
      {"resets, closes, a stall and a refusal",
       {{Fault::CutReset, 1100000},
        {Fault::CutClose, 900000},
        {Fault::Stall, 700000},
        {Fault::Reject},
        {Fault::CutReset, 1300000},
        {Fault::CutClose, 1000000},
        {Fault::CutReset, 800000}},
       false},
      {"closes and stalls",
       {{Fault::CutClose, 1100000},
        {Fault::Stall, 900000},
        {Fault::CutClose, 1300000},
        {Fault::CutClose, 700000},
        {Fault::Stall, 1000000},
        {Fault::CutClose, 1200000}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Local("big.bin"));
    retries.clear();
    FaultProxy link(n.Port(), c.plan);
    int32_t lastDownloaded = 0;
    bool wentBack = false;
    log.Attach(dl, [&](const TEvent& e) {
      if (e.downloaded < lastDownloaded) wentBack = true;
      lastDownloaded = e.downloaded;
    });
    int64_t written = 0;
    dl.OnRetry = [&](void*, const TDownloadOutcome& failure, int nextTry, int32_t waitMs) {
      retries.push_back({failure, nextTry, waitMs});
      written += dl.Driver().BytesWritten();
    };
    Get(link.Url("/files/big.bin"), "big.bin");
    written += dl.Driver().BytesWritten();
    ASSERT_TRUE(dl.Outcome().Finished()) << dl.Outcome().Reason;
    EXPECT_EQ(ReadFile(Local("big.bin")), content);
    EXPECT_EQ(dl.Outcome().Tries, static_cast<int>(c.plan.size()) + 1);
    EXPECT_EQ(dl.Outcome().BytesHeld, size);
    ASSERT_EQ(retries.size(), c.plan.size());
    for (size_t i = 0; i < retries.size(); ++i) {
      EXPECT_EQ(retries[i].nextTry, static_cast<int>(i) + 2);
      EXPECT_EQ(retries[i].failure.Class, TOutcomeClass::Transient) << retries[i].failure.Reason;
      const bool stall = c.plan[i].kind == Fault::Stall;
      EXPECT_EQ(retries[i].failure.Kind == TFailureKind::Timeout, stall) << retries[i].failure.Reason;
      // A try that brought bytes resets the count: the next wait is the first one again;
      // the refusal brought none.
      EXPECT_EQ(retries[i].waitMs, c.plan[i].kind == Fault::Reject ? 20 : 10);
    }
    EXPECT_LE(written, size + size / 10);
    if (c.lossless) {
      EXPECT_LE(link.BytesToClients(), size + size / 10);
    }
    EXPECT_FALSE(wentBack);
    EXPECT_FALSE(NativeExists(Local("big.bin.part")));
  }
}

// What is not transient ends the download at once: retrying would get the same answer.
TEST_F(AutomaticResume, PermanentAndLocalFailuresAreNotRetried) {
  NginxServer& n = Nginx();
  ScriptServer notTls({{Send("HTTP/1.0 200 OK\r\n\r\nplain"), Close()}});
  struct Case {
    const char* what;
    std::string url;
    std::string dest;  // "" keeps the fixture's
    TOutcomeClass cls;
    TFailureKind kind;
    const char* says;
  };
  const Case cases[] = {
      {"404", n.Url("/files/none.bin"), "", TOutcomeClass::Permanent, TFailureKind::HttpStatus,
       "the server has no such file (HTTP 404)"},
      {"TLS refused", "https://127.0.0.1:" + notTls.PortText() + "/f.bin", "", TOutcomeClass::Permanent,
       TFailureKind::Verification, "TLS with 127.0.0.1 failed"},
      {"folder missing", n.Url("/files/small.bin"), dest.Windows() + "\\no\\such\\", TOutcomeClass::Local,
       TFailureKind::Local, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    retries.clear();
    dl.SetDownloadDest(c.dest.empty() ? dest.Windows() + "\\" : c.dest);
    try {
      Get(c.url, "f.bin");
    } catch (const Exception&) {
      EXPECT_EQ(c.cls, TOutcomeClass::Local);  // file errors still raise, as documented
    }
    EXPECT_EQ(dl.Outcome().Class, c.cls) << dl.Outcome().Reason;
    EXPECT_EQ(dl.Outcome().Kind, c.kind) << dl.Outcome().Reason;
    EXPECT_NE(dl.Outcome().Reason.find(c.says), std::string::npos) << dl.Outcome().Reason;
    EXPECT_EQ(dl.Outcome().Tries, 1);
    EXPECT_TRUE(retries.empty());
  }
  EXPECT_EQ(notTls.Accepted(), 1);
}

// A server that is down: RetryLimit retries in a row bring nothing, then the download
// fails with the reason; the waits grow and stop at the bound.
TEST_F(AutomaticResume, DeadServerFailsAfterTheLimitWithTheReason) {
  const RefusingPort down;
  dl.RetryLimit = 4;
  Get("http://127.0.0.1:" + down.PortText() + "/f.bin", "f.bin");
  EXPECT_EQ(dl.Outcome().Class, TOutcomeClass::Transient);
  EXPECT_EQ(dl.Outcome().Kind, TFailureKind::Network);
  EXPECT_NE(dl.Outcome().Reason.find("10061"), std::string::npos) << dl.Outcome().Reason;
  EXPECT_EQ(dl.Outcome().Tries, 5);
  std::vector<int32_t> waits;
  for (const Retry& r : retries) waits.push_back(r.waitMs);
  EXPECT_EQ(waits, (std::vector<int32_t>{10, 20, 40, 80}));
  EXPECT_FALSE(NativeExists(Local("f.bin.part")));
}

// 503 with Retry-After: the wait is the server's, up to the bound.
TEST_F(AutomaticResume, RetryAfterIsHonouredUpToTheBound) {
  NginxServer& n = Nginx();
  dl.RetryMaxWaitMs = 1500;
  FaultProxy link(n.Port(), {{Fault::Answer503, 0, 1}, {Fault::Answer503, 0, 3600}, {Fault::Answer503}});
  Get(link.Url("/files/small.bin"), "small.bin");
  ASSERT_TRUE(dl.Outcome().Finished()) << dl.Outcome().Reason;
  EXPECT_EQ(ReadFile(Local("small.bin")), n.Content("small.bin"));
  ASSERT_EQ(retries.size(), 3u);
  EXPECT_EQ(retries[0].failure.HttpStatus, 503);
  EXPECT_EQ(retries[0].failure.RetryAfterSeconds, 1);
  EXPECT_EQ(retries[0].waitMs, 1000);
  EXPECT_EQ(retries[1].waitMs, 1500);
  EXPECT_EQ(retries[2].waitMs, 40);  // no Retry-After: the third failure in a row
}

// A stop written during the wait ends it at once and keeps the part file.
TEST_F(AutomaticResume, PauseDuringTheWaitStopsAtOnce) {
  NginxServer& n = Nginx();
  dl.RetryFirstWaitMs = 30000;
  dl.RetryMaxWaitMs = 30000;
  FaultProxy link(n.Port(), {{Fault::CutReset, 200000}});
  int calls = 0;
  dl.OnRetryWait = [&] {
    if (++calls == 3) dl.SetDownloadStatus(stPause);
  };
  const auto start = Clock::now();
  Get(link.Url("/files/a.bin"), "a.bin");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(dl.Outcome().Class, TOutcomeClass::Interrupted);
  EXPECT_EQ(dl.Outcome().Tries, 1);
  EXPECT_EQ(ReadFile(Local("a.bin.part")), n.Content("a.bin").substr(0, ReadFile(Local("a.bin.part")).size()));
  EXPECT_GT(dl.Outcome().BytesHeld, 0);
  EXPECT_EQ(link.Connections(), 1);
}

// The file changes on the server between two tries: the resume's validator no longer
// matches, so the file comes back whole in its new version, never spliced.
TEST_F(AutomaticResume, FileChangedBetweenTriesComesBackWhole) {
  NginxServer& n = Nginx();
  const std::string served = n.WriteLargeFile("changing.bin", 2000000, 11);
  const std::string fresh = RandomBytes(2100000, 12);
  FaultProxy link(n.Port(), {{Fault::CutClose, 600000}});
  dl.OnRetry = [&](void*, const TDownloadOutcome&, int, int32_t) {
    WriteFile(served, fresh);
    // Another second than the first version's, so Last-Modified differs.
    std::filesystem::last_write_time(served, std::filesystem::last_write_time(served) + std::chrono::hours(1));
  };
  Get(link.Url("/files/changing.bin"), "changing.bin");
  ASSERT_TRUE(dl.Outcome().Finished()) << dl.Outcome().Reason;
  EXPECT_EQ(ReadFile(Local("changing.bin")), fresh);
}

}  // namespace
}  // namespace qelvo::download::test
