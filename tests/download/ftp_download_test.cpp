// FTP downloads through the component: vsftpd on loopback for the real thing, scripted
// peers for transfers that are cut or lie about their end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "download/qv_download.h"
#include "download/qv_ftp_download.h"
#include "tests/download/event_log.h"
#include "tests/support/files.h"
#include "tests/support/ftp_peers.h"
#include "tests/support/peers.h"
#include "tests/support/ports.h"
#include "tests/support/script_server.h"

namespace qelvo::download::test {
namespace {

namespace support = ::qelvo::test;

// 3 MiB plus 5 bytes is 3,145,733 bytes: 48 whole 65536-byte receive buffers and 5 bytes over. The
// size is therefore not a whole number of buffers.
const size_t kFileSize = 3 * 1024 * 1024 + 5;

// One vsftpd peer serves every test in the suite. Each test gets its own TQvDownload, destination
// folder and event log, so downloads and events never carry over between tests.
class FtpDownload : public ::testing::Test {
 protected:
  // If the peer fails to start, this returns with body left empty. SetUp then fails each test with
  // the peer's error rather than running downloads against nothing.
  static void SetUpTestSuite() {
    peer = std::make_unique<support::VsftpdPeer>();
    if (!peer->ok) return;
    body = support::TestBody(kFileSize, 21);
    peer->Serve("pub/file.bin", body);
  }
  static void TearDownTestSuite() { peer.reset(); }
  // The assertion comes first so that no download is configured when the peer is down. The
  // destination is the folder's Windows form plus a trailing backslash.
  void SetUp() override {
    ASSERT_TRUE(peer->ok) << peer->error;
    dl.Protocolo = protFTP;
    dl.SetSizeRecvBuffer(65536);
    dl.SetDownloadDest(dest.Windows() + "\\");
    log.Attach(dl);
  }
  static std::string Url(const std::string& path, bool withUser = true) {
    return std::string("ftp://") + (withUser ? std::string(support::kFtpUser) + ":" + support::kFtpPass + "@" : "") +
           "127.0.0.1:" + std::to_string(peer->port) + path;
  }
  // The tests check files and events right after this call, so they rely on StartDownload
  // returning only once the download has ended.
  void Get(const std::string& url) {
    dl.SetDownloadUrl(url);
    dl.StartDownload();
  }
  // dynamic_cast to a reference throws std::bad_cast if the driver is not the FTP one, which fails
  // the test instead of reading through a wrong type.
  TQvFTPDownload& Driver() { return dynamic_cast<TQvFTPDownload&>(dl.Driver()); }
  std::string Local(const std::string& name) const { return dest.File(name); }

  static std::unique_ptr<support::VsftpdPeer> peer;
  static std::string body;
  support::TempFolder dest{"ftp"};
  TQvDownload dl;
  EventLog log;
};
// Static members of the fixture need these out-of-class definitions. They stay empty until
// SetUpTestSuite fills them.
std::unique_ptr<support::VsftpdPeer> FtpDownload::peer;
std::string FtpDownload::body;

TEST_F(FtpDownload, NewDownloadFinishesUnderItsName) {
  Get(Url("/pub/file.bin"));
  ASSERT_TRUE(Driver().Finished()) << Driver().FinalReply();
  EXPECT_EQ(support::ReadFile(Local("file.bin")), body);
  // Once finished, the .part file no longer exists and only the final name holds the bytes.
  EXPECT_FALSE(support::NativeExists(Local("file.bin.part")));
  EXPECT_EQ(Driver().RemoteSize(), static_cast<int64_t>(kFileSize));
  EXPECT_EQ(Driver().FinalReplyCode(), 226);
  // Connect, first read with the total, the close after the last byte and the one after
  // the completion reply; the closes that precede the data connection raise nothing.
  EXPECT_EQ(log.Outline(), "B C R X X A");
  const auto reads = log.Hooks(net::HR_ReadCount);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].toDownload, static_cast<int32_t>(kFileSize));
  EXPECT_EQ(reads[0].downloaded, 0);
  ASSERT_FALSE(log.Of(TEvent::Monitor).empty());
  EXPECT_EQ(log.Of(TEvent::Monitor).back().downloaded, static_cast<int32_t>(kFileSize));
  EXPECT_EQ(log.Hooks(net::HR_Connect)[0].sender, Driver().FTPSend().DSock()) << "the data socket raises the events";
}

TEST_F(FtpDownload, ResumeAsksTheServerForTheRestOnly) {
  // A part file of 1,000,000 bytes makes this download a resume from that offset.
  support::WriteFile(Local("file.bin.part"), body.substr(0, 1000000));
  Get(Url("/pub/file.bin"));
  ASSERT_TRUE(Driver().Finished());
  EXPECT_EQ(support::ReadFile(Local("file.bin")), body);
  EXPECT_NE(peer->Log().find("\"REST 1000000\""), std::string::npos);
  const auto reads = log.Hooks(net::HR_ReadCount);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].downloaded, 1000000);
  EXPECT_EQ(reads[0].toDownload, static_cast<int32_t>(kFileSize));
  EXPECT_EQ(log.Of(TEvent::Monitor).back().downloaded, static_cast<int32_t>(kFileSize));
}

TEST_F(FtpDownload, PartFilesThatAreWholeOrTooLong) {
  // A part file exactly the remote size finishes without a transfer, which is why no read hook is
  // expected.
  support::WriteFile(Local("file.bin.part"), body);
  Get(Url("/pub/file.bin"));
  EXPECT_TRUE(Driver().Finished()) << "an earlier run that got every byte finishes now";
  EXPECT_EQ(support::ReadFile(Local("file.bin")), body);
  EXPECT_TRUE(log.Hooks(net::HR_ReadCount).empty()) << "no transfer";

  // The same dl is reused. A part file longer than the remote file is not trusted: the download
  // starts over and the result equals body, without the extra text.
  support::WriteFile(Local("file.bin.part"), body + "garbage after the end");
  Get(Url("/pub/file.bin"));
  EXPECT_TRUE(Driver().Finished());
  EXPECT_EQ(support::ReadFile(Local("file.bin")), body) << "the part file started over";
}

TEST_F(FtpDownload, SettingsOrTheUrlNameTheServer) {
  // The settings win over the URL's host; the URL's name still names the file.
  dl.FTP().FtpHost = "127.0.0.1";
  dl.FTP().FtpPort = std::to_string(peer->port);
  dl.FTP().FtpUser = support::kFtpUser;
  dl.FTP().FtpPass = support::kFtpPass;
  // Names under .invalid never resolve, so finishing here shows the host and port came from the
  // settings.
  Get("ftp://ftp.invalid/pub/file.bin");
  EXPECT_TRUE(Driver().Finished());
  EXPECT_EQ(Driver().FTPSend().TargetHost, "127.0.0.1");

  // No settings, no user in the URL: an anonymous login to the URL's host and port.
  dl.SetFTP(TQvFTP());
  ::unlink(Local("file.bin").c_str());
  Get(Url("/pub/file.bin", false));
  EXPECT_TRUE(Driver().Finished());
  EXPECT_EQ(Driver().FTPSend().UserName, "anonymous");
  EXPECT_EQ(support::ReadFile(Local("file.bin")), body);
}

TEST_F(FtpDownload, ActiveModeFromTheBeforeEvent) {
  // The event's sender is the driver as a void*. It goes back to TQvDownloadClass first, then down
  // to the FTP driver, so active mode is set before the transfer starts.
  dl.SetOnBeforeDownload([](void* sender) {
    static_cast<TQvFTPDownload*>(static_cast<TQvDownloadClass*>(sender))->FTPSend().PassiveMode = false;
  });
  Get(Url("/pub/file.bin"));
  EXPECT_TRUE(Driver().Finished());
  EXPECT_EQ(support::ReadFile(Local("file.bin")), body);
}

TEST_F(FtpDownload, FailuresAndWhatTheyLeave) {
  Get(Url("/pub/missing.bin"));
  EXPECT_FALSE(Driver().Finished());
  EXPECT_EQ(Driver().FinalReplyCode(), 550);
  EXPECT_FALSE(support::NativeExists(Local("missing.bin.part"))) << "no empty part file is left";
  EXPECT_FALSE(support::NativeExists(Local("missing.bin")));

  // Failures that throw are turned into their message. "(no exception)" makes a missing throw show
  // up in the comparison.
  auto messageOf = [&](const std::string& url) {
    try {
      Get(url);
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string("(no exception)");
  };
  const std::string wrongPassword =
      "ftp://" + std::string(support::kFtpUser) + ":nope@127.0.0.1:" + std::to_string(peer->port) + "/pub/other.bin";
  EXPECT_EQ(messageOf(wrongPassword), kMsgFtpLoginFailed);
  EXPECT_FALSE(support::NativeExists(Local("other.bin.part"))) << "nothing touched before the login";
  // A URL path ending in a slash has no last segment, so there is no file name and the download is
  // refused.
  EXPECT_EQ(messageOf(Url("/pub/")), kMsgFtpNoFileName);
}

TEST_F(FtpDownload, StopDeletesThePartFile) {
  // Stop is requested from the first monitor event, so a transfer is under way and a part file
  // exists when the stop takes effect.
  dl.SetOnHookMonitor([this](void*, int32_t, int32_t, double, uint16_t, uint16_t, uint16_t) {
    dl.SetDownloadStatus(stStop);
  });
  Get(Url("/pub/file.bin"));
  EXPECT_FALSE(Driver().Finished());
  EXPECT_FALSE(support::NativeExists(Local("file.bin.part")));
  EXPECT_FALSE(support::NativeExists(Local("file.bin")));
}

// A download of ftp://u:p@127.0.0.1:<control>/f.bin into dest, with a 5 s timeout.
void GetFromScriptedFtp(TQvDownload& dl, const support::TempFolder& dest, const support::ScriptServer& control) {
  dl.Protocolo = protFTP;
  dl.SetDownloadDest(dest.Windows() + "\\");
  dl.SetDownloadUrl("ftp://u:p@127.0.0.1:" + control.PortText() + "/f.bin");
  dl.FTP().FtpTimeout = 5000;
  dl.StartDownload();
}

// A data connection that ends early while the server still claims success: the bytes
// that came are kept, the file is not finished, and the next run resumes after them.
TEST(FtpDownloadScripted, CutTransferKeepsItsBytesAndResumes) {
  using support::Close;
  using support::ReadLine;
  using support::Script;
  using support::Send;
  const std::string whole = support::TestBody(1000, 8);
  // The data server takes two connections in turn. The first sends bytes 0 to 499 and closes; the
  // second sends bytes 500 to 999.
  support::ScriptServer data({{Send(whole.substr(0, 500)), Close()}, {Send(whole.substr(500)), Close()}});
  const int p = data.Port();
  // The port goes in the PASV reply as two bytes, high then low. For example, port 40001 gives
  // 156,65, because 156*256+65 = 40001.
  const std::string pasv =
      "227 Entering Passive Mode (127,0,0,1," + std::to_string(p / 256) + "," + std::to_string(p % 256) + ")\r\n";
  auto session = [&](bool resumed) {
    // The script pairs one reply with each line read, so the client must send its commands in this
    // number and order. "213 1000" announces a 1,000-byte file.
    std::vector<std::string> replies = {"331 p\r\n", "230 in\r\n", "200 I\r\n", "200 F\r\n", "200 S\r\n",
                                        "350 r\r\n", "350 r\r\n", "350 r\r\n", "213 1000\r\n", pasv, "200 I\r\n"};
    // Only the resumed session adds a reply, answering the client's REST before the 150.
    if (resumed) replies.push_back("350 Restarting\r\n");
    replies.push_back("150 go\r\n");
    replies.push_back("221 bye\r\n");
    Script s{Send("220 hi\r\n")};
    for (size_t i = 0; i < replies.size(); ++i) {
      s.push_back(ReadLine());
      s.push_back(Send(replies[i]));
      // The completion reply comes once the data connection has ended.
      if (replies[i] == "150 go\r\n") s.push_back(Send("226 Transfer complete\r\n"));
    }
    return s;
  };
  // Two sessions, one for each StartDownload: the first without a restart, the second with one.
  support::ScriptServer control({session(false), session(true)});
  support::TempFolder dest("ftp");
  TQvDownload dl;
  GetFromScriptedFtp(dl, dest, control);
  // The server's 226 is not enough: only 500 of the 1000 announced bytes arrived, so the part file
  // is kept.
  EXPECT_FALSE(dl.Driver().Finished()) << "226 with half the announced bytes";
  EXPECT_EQ(support::ReadFile(dest.File("f.bin.part")), whole.substr(0, 500));

  dl.StartDownload();
  EXPECT_TRUE(dl.Driver().Finished());
  EXPECT_EQ(support::ReadFile(dest.File("f.bin")), whole);
  // Received(1) is the second session's text. REST 500 must come directly before the RETR.
  EXPECT_NE(control.Received(1).find("REST 500\r\nRETR f.bin\r\n"), std::string::npos) << control.Received(1);
}

}  // namespace
}  // namespace qelvo::download::test

namespace qelvo::download::test {
namespace {

namespace support = ::qelvo::test;

// A local account that is not locked into its folder, as on most hosting accounts: the
// URL's path is relative to the login folder, "%2F" makes it absolute, and the name the
// server has is the name the file gets.
TEST(FtpLoginFolder, UrlPathsFollowTheLoginFolder) {
  // chroot_local_user=NO leaves the account unconfined, so absolute paths reach outside the login
  // folder.
  support::VsftpdPeer peer(false, "chroot_local_user=NO\n");
  ASSERT_TRUE(peer.ok) << peer.error;
  const std::string body = support::TestBody(300000, 5);
  peer.Serve("sub/dir/f.bin", body);
  peer.Serve("sub/a b.bin", body.substr(0, 1000));
  peer.Serve("sub/backup.part", body.substr(0, 2000));
  peer.Serve("sub/t.txt", "line one\nline two\n");
  const std::string base =
      std::string("ftp://") + support::kFtpUser + ":" + support::kFtpPass + "@127.0.0.1:" + std::to_string(peer.port);
  struct Case {
    const char* what;
    std::string path;
    std::string name;  // -o; "" for the URL's
    std::string saved;
    std::string bytes;
  };
  // For the absolute case, Root's leading slash is dropped because "/%2F" already supplies it. A
  // root of "/tmp/r" gives "/%2Ftmp/r/sub/dir/f.bin".
  const Case cases[] = {
      {"folders relative to the login folder", "/sub/dir/f.bin", "", "f.bin", body},
      {"absolute with %2F", "/%2F" + peer.Root().substr(1) + "/sub/dir/f.bin", "abs.bin", "abs.bin", body},
      {"a name decoded", "/sub/a%20b.bin", "", "a b.bin", body.substr(0, 1000)},
      {"binary type asked for", "/sub/dir/f.bin;type=i", "typed.bin", "typed.bin", body},
      {"text type asked for", "/sub/t.txt;type=a", "", "t.txt", "line one\nline two\n"},
      {"a remote name ending in .part", "/sub/backup.part", "", "backup.part", body.substr(0, 2000)},
      {"-o naming a .part", "/sub/a%20b.bin", "mine.part", "mine.part", body.substr(0, 1000)},
  };
  support::TempFolder dest("ftp");
  // A file named as the .part names are without their suffix stays as it is.
  support::WriteFile(dest.File("backup"), "local backup");
  support::WriteFile(dest.File("mine"), "local mine");
  // Each case uses a fresh TQvDownload in the same destination folder, so every saved name must
  // differ across cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TQvDownload dl;
    dl.Protocolo = protFTP;
    dl.SetDownloadDest(dest.Windows() + "\\");
    dl.SetDownloadNomeArq(c.name);
    dl.SetDownloadUrl(base + c.path);
    dl.FTP().FtpTimeout = 10000;
    dl.StartDownload();
    EXPECT_TRUE(dl.Outcome().Finished()) << dl.Outcome().Reason;
    EXPECT_EQ(support::ReadFile(dest.File(c.saved)), c.bytes);
  }
  // The .part-named downloads must not have replaced the files named as those names are without
  // their suffix.
  EXPECT_EQ(support::ReadFile(dest.File("backup")), "local backup");
  EXPECT_EQ(support::ReadFile(dest.File("mine")), "local mine");
  const std::string log = peer.Log();
  // The peer's log shows one CWD per folder, the decoded space in RETR, and TYPE A for the
  // ";type=a" case.
  for (const char* command : {"\"CWD sub\"", "\"CWD dir\"", "\"SIZE f.bin\"", "\"RETR f.bin\"", "\"RETR a b.bin\"",
                              "\"TYPE A\"", "\"RETR t.txt\""})
    EXPECT_NE(log.find(command), std::string::npos) << command;

  // A folder the account does not have is named, and nothing is left behind.
  TQvDownload dl;
  dl.Protocolo = protFTP;
  dl.SetDownloadDest(dest.Windows() + "\\");
  dl.SetDownloadUrl(base + "/nope/f.bin");
  dl.StartDownload();
  // rfind at 0 returning 0 is a starts-with test; the text after "FTP 550" can vary.
  EXPECT_EQ(dl.Outcome().Reason.rfind("the server has no folder \"nope\" (FTP 550", 0), 0u) << dl.Outcome().Reason;
  EXPECT_EQ(dl.Outcome().Class, TOutcomeClass::Permanent);
  EXPECT_FALSE(support::NativeExists(dest.File("f.bin.part")));
}

// Builds the same two-byte port encoding as the PASV reply in the cut-transfer test.
std::string PasvTo(int port) {
  return "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256) +
         ")\r\n";
}

// What the server did is what the outcome says, and a failed retrieval leaves no part
// file it created for nothing.
TEST(FtpDownloadScripted, OutcomesSayWhatTheServerDid) {
  using support::Close;
  using support::ReadLine;
  using support::Script;
  using support::Send;
  const std::string whole = support::TestBody(1000, 9);
  // The test expects connections to this port to be refused; its port text goes into the expected
  // reason.
  const support::RefusingPort refusing;
  struct Case {
    const char* what;
    std::string partFile;              // "" for none
    std::vector<std::string> replies;  // after the login's, from SIZE on
    Script data;
    bool finished;
    std::string saysWhy;
    // "-" requires that no part file exists, "?" skips the check, and any other value must equal
    // the part file's contents.
    std::string leftInPart;  // "-" for no part file, "?" for not checked
  };
  // The replies refer to the data server's port, known once it runs: built per case.
  auto run = [&](const Case& c) {
    SCOPED_TRACE(c.what);
    support::ScriptServer data({c.data});
    // The login replies are the same for every case; each case adds its own replies after them.
    std::vector<std::string> replies = {"331 p\r\n", "230 in\r\n", "200 I\r\n", "200 F\r\n",
                                        "200 S\r\n", "350 r\r\n",  "350 r\r\n", "350 r\r\n"};
    for (std::string r : c.replies) {
      // These placeholders become real PASV replies here, because the data server's port is only
      // known once it runs.
      if (r == "PASV") r = PasvTo(data.Port());
      else if (r == "PASV-refused")
        r = "227 Entering Passive Mode (127,0,0,1," + std::to_string(std::stoi(refusing.PortText()) / 256) + "," +
            std::to_string(std::stoi(refusing.PortText()) % 256) + ")\r\n";
      replies.push_back(r);
    }
    replies.push_back("221 bye\r\n");
    Script s{Send("220 hi\r\n")};
    for (const std::string& r : replies) {
      s.push_back(ReadLine());
      s.push_back(Send(r));
    }
    support::ScriptServer control({s});
    support::TempFolder dest("ftp");
    if (!c.partFile.empty()) support::WriteFile(dest.File("f.bin.part"), c.partFile);
    TQvDownload dl;
    GetFromScriptedFtp(dl, dest, control);
    EXPECT_EQ(dl.Outcome().Finished(), c.finished) << dl.Outcome().Reason;
    // find on an empty saysWhy always succeeds, so the finished case checks no reason text.
    EXPECT_NE(dl.Outcome().Reason.find(c.saysWhy), std::string::npos) << dl.Outcome().Reason;
    // A finished case checks the final file, and only unfinished cases look at the part file.
    if (c.finished) EXPECT_EQ(support::ReadFile(dest.File("f.bin")), whole);
    else if (c.leftInPart == "?") return;
    else if (c.leftInPart == "-") EXPECT_FALSE(support::NativeExists(dest.File("f.bin.part")));
    else EXPECT_EQ(support::ReadFile(dest.File("f.bin.part")), c.leftInPart);
  };
  const std::string refusedPort = refusing.PortText();
  // "more than SIZE" sends 31,000 bytes against an announced 1000 and must fail. "REST refused"
  // must keep its 500 bytes untouched.
  const Case cases[] = {
      {"the data connection refused",
       "",
       {"213 1000\r\n", "PASV-refused"},
       {Close()},
       false,
       "the data connection to 127.0.0.1:" + refusedPort + " was refused",
       "-"},
      {"RETR refused",
       "",
       {"550 no\r\n", "PASV", "200 I\r\n", "550 No such file\r\n"},
       {Close()},
       false,
       "the server has no such file (FTP 550 No such file)",
       "-"},
      {"REST refused",
       whole.substr(0, 500),
       {"213 1000\r\n", "PASV", "200 I\r\n", "502 REST not implemented\r\n"},
       {Close()},
       false,
       "the server ignored REST (502 REST not implemented)",
       whole.substr(0, 500)},
      // REST at the end, nothing sent, 226: the part file held the whole file.
      {"a whole part file, no SIZE",
       whole,
       {"502 no SIZE\r\n", "PASV", "200 I\r\n", "350 r\r\n", "150 go\r\n226 ok\r\n"},
       {Close()},
       true,
       "",
       ""},
      {"more than SIZE",
       "",
       {"213 1000\r\n", "PASV", "200 I\r\n", "150 go\r\n226 ok\r\n"},
       {Send(whole + std::string(30000, 'x')), Close()},
       false,
       "bytes for a 1,000-byte file",
       "?"},
  };
  // Each case starts its own data and control servers and its own destination folder, so no case
  // sees another's files.
  for (const Case& c : cases) run(c);
}

}  // namespace
}  // namespace qelvo::download::test
