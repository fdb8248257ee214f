// The FTP client against scripted peers: reply reading, logon scripts (each firewall's
// dialogue), passive addresses and replies that never end.
#include <gtest/gtest.h>

#include "net/ftp_client.h"
#include "tests/support/script_server.h"

namespace qelvo::net {
namespace {

using test::Close;
using test::ReadLine;
using test::Script;
using test::ScriptServer;
using test::Send;

// A control connection: the greeting, then one reply per command line read.
Script Dialogue(const std::string& greeting, const std::vector<std::string>& replies) {
  // The greeting is sent first so the client's first read gets it; each reply then waits for one
  // whole command line, so a reply string holding several lines (such as "150 ...\r\n226
  // done\r\n") answers a single command.
  Script s{Send(greeting)};
  for (const std::string& r : replies) {
    s.push_back(ReadLine());
    s.push_back(Send(r));
  }
  return s;
}

// Replies to what Login sends after the logon script.
const std::vector<std::string> kSetup = {"200 I\r\n", "200 F\r\n", "200 S\r\n", "350 r\r\n", "350 r\r\n", "350 r\r\n"};
// The exact bytes Login sends after logon, one per kSetup reply in the same order; tests compare
// server.Received(0) against this text, so both lists must change together. The third 350, the
// last reply Login reads, is what MultiLineRepliesAreReadWhole later finds in ResultCode.
const std::string kSetupCommands = "TYPE I\r\nSTRU F\r\nMODE S\r\nREST 0\r\nREST 1\r\nREST 0\r\n";

// The logon replies, the setup replies, then the replies of what the test does next.
std::vector<std::string> WithSetup(std::vector<std::string> logon, const std::vector<std::string>& after = {}) {
  // Order matters because Dialogue pairs each reply with the next command read, in sequence.
  logon.insert(logon.end(), kSetup.begin(), kSetup.end());
  logon.insert(logon.end(), after.begin(), after.end());
  return logon;
}

// Loopback, a 3000 ms timeout and fixed credentials; tests needing other settings overwrite fields
// after this call.
void Aim(TFTPSend& ftp, const ScriptServer& server) {
  ftp.TargetHost = "127.0.0.1";
  ftp.TargetPort = server.PortText();
  ftp.Timeout = 3000;
  ftp.UserName = "user";
  ftp.Password = "pass";
}

TEST(FtpWire, MultiLineRepliesAreReadWhole) {
  // " 230 not the end" (leading space) and "230ish" (no space or dash after the code) must not end
  // the 230 reply; only "230 done" does, giving five lines for that reply.
  ScriptServer server({Dialogue("220-Welcome\r\n220-to the server\r\n220 ready\r\n",
                                WithSetup({"331 password\r\n",
                                           "230-Hello\r\n230-  more\r\n 230 not the end\r\n230ish\r\n230 done\r\n"}))});
  TFTPSend ftp;
  Aim(ftp, server);
  std::vector<std::string> seen;
  // Reply lines are prefixed "< " and sent commands "> ", so the interleaving of reads and writes
  // can be checked by index.
  ftp.OnStatus = [&](TFTPSend*, bool response, const std::string& v) { seen.push_back((response ? "< " : "> ") + v); };
  ASSERT_TRUE(ftp.Login());
  EXPECT_TRUE(ftp.CanResume());
  EXPECT_EQ(ftp.ResultCode(), 350);
  EXPECT_EQ(server.Received(0), "USER user\r\nPASS pass\r\n" + kSetupCommands);
  ASSERT_GE(seen.size(), 10u);
  EXPECT_EQ(seen[0], "< 220-Welcome");
  EXPECT_EQ(seen[3], "> USER user");
  // seen[0..2] are the greeting lines, seen[3] is USER and seen[4] the 331, so entries 5 to 10 are
  // PASS followed by the five lines of the 230 reply.
  const std::vector<std::string> greetingToPass(seen.begin() + 5, seen.begin() + 11);
  EXPECT_EQ(greetingToPass, (std::vector<std::string>{"> PASS pass", "< 230-Hello", "< 230-  more", "<  230 not the end",
                                                      "< 230ish", "< 230 done"}));
}

TEST(FtpWire, ReplyCodesAndTheirTexts) {
  ScriptServer server({Dialogue("220 hi\r\n",
                                WithSetup({"331 p\r\n", "230 in\r\n"}, {"213 123456789012\r\n", "550 no such file\r\n",
                                           "213 12abc\r\n", "257 \"/home/q\" is current\r\n", "250-ok\r\n250 done\r\n"}))});
  TFTPSend ftp;
  Aim(ftp, server);
  ASSERT_TRUE(ftp.Login());
  // 123456789012 does not fit in 32 bits, so the size must survive as a 64-bit value.
  EXPECT_EQ(ftp.FileSize("a"), 123456789012);
  EXPECT_EQ(ftp.FileSize("b"), -1);
  EXPECT_EQ(ftp.ResultCode(), 550);
  EXPECT_EQ(ftp.ResultString(), "550 no such file");
  // A 213 whose text is not wholly a number ("12abc") gives -1, as a 550 does.
  EXPECT_EQ(ftp.FileSize("c"), -1) << "not a number";
  // The directory is the text between the quotes of the 257 reply, without the trailing words.
  EXPECT_EQ(ftp.GetCurrentDir(), "/home/q");
  EXPECT_TRUE(ftp.ChangeWorkingDir("sub"));
  EXPECT_EQ(ftp.FullResult().Count(), 2);
}

// A control character in a name (a line break would smuggle in a command, a NUL makes
// servers cut the name and serve another file) keeps the command off the wire.
TEST(FtpWire, NamesWithControlCharactersNeverReachTheWire) {
  // The NUL-bearing name is built with an explicit length of 10 so the NUL and ".iso" stay in the
  // string.
  const std::vector<std::string> names = {"a\r\nDELE precious", "x\nRMD /", std::string("pub/a\0.iso", 10),
                                          "tab\tname",          "del\x7f",  "bell\a"};
  const std::string reason = "the command was refused locally: the path holds a control character";
  // Only one reply follows setup, for the NOOP at the end; had any refused command reached the
  // wire, Received(0) would hold it and the final comparison would fail.
  ScriptServer server({Dialogue("220 hi\r\n", WithSetup({"331 p\r\n", "230 in\r\n"}, {"250 ok\r\n"}))});
  TFTPSend ftp;
  Aim(ftp, server);
  ASSERT_TRUE(ftp.Login());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ftp.FileSize(name), -1);
    EXPECT_EQ(ftp.FailReason(), reason);
    EXPECT_FALSE(ftp.DeleteFile(name));
    // No reply was read for the refused DELE, so ResultCode stays 0.
    EXPECT_EQ(ftp.ResultCode(), 0);
    EXPECT_FALSE(ftp.RetrieveFile(name, false));
    EXPECT_EQ(ftp.FailReason(), reason);
  }
  // A password with an embedded NUL gets its own reason text, naming the logon text instead of a
  // path.
  ftp.Password = std::string("p\0ss", 4);
  EXPECT_EQ(ftp.FTPCommand("PASS " + ftp.Password), 0);
  EXPECT_EQ(ftp.FailReason(), "the command was refused locally: the logon text holds a control character");
  // An accepted command clears FailReason, so an earlier refusal's reason does not outlive it.
  EXPECT_TRUE(ftp.NoOp());
  EXPECT_EQ(ftp.FailReason(), "");
  // Closing first lets the server see the end of the connection, so Received(0) holds all the
  // client sent.
  ftp.Sock()->CloseSocket();
  EXPECT_EQ(server.Received(0), "USER user\r\nPASS pass\r\n" + kSetupCommands + "NOOP\r\n")
      << "no PASV, RETR, SIZE or DELE for a refused name";
}

// Without credentials the password is a fixed address; the machine's name stays home.
TEST(FtpWire, AnonymousPasswordNamesNoMachine) {
  // No UserName or Password is set, so Login falls back to the anonymous pair checked below.
  ScriptServer server({Dialogue("220 hi\r\n", WithSetup({"331 p\r\n", "230 in\r\n"}))});
  TFTPSend ftp;
  ftp.TargetHost = "127.0.0.1";
  ftp.TargetPort = server.PortText();
  ftp.Timeout = 3000;
  ASSERT_TRUE(ftp.Login());
  // The local name is read while connected; the non-empty assertion makes the find below
  // meaningful.
  const std::string machine = ftp.Sock()->LocalName();
  ftp.Sock()->CloseSocket();
  const std::string received = server.Received(0);
  EXPECT_EQ(received, "USER anonymous\r\nPASS anonymous@example.com\r\n" + kSetupCommands);
  ASSERT_FALSE(machine.empty());
  EXPECT_EQ(received.find(machine), std::string::npos);
}

TEST(FtpWire, EndlessOrHugeRepliesEndWithAClearFailure) {
  // 3001 "220-" lines and never a final "220 " line, so the reply has no end.
  std::string endless = "220-hello\r\n";
  for (int i = 0; i < 3000; ++i) endless += "220-again and again\r\n";
  // 200,000 bytes with no line end at all.
  const std::string hugeLine = "220 " + std::string(200000, 'x');
  for (const std::string& greeting : {endless, hugeLine}) {
    // The server sends, waits 200 ms, then closes; the expected error is WSAENOBUFS, not a
    // closed-connection error or a timeout.
    ScriptServer server({{Send(greeting), test::Pause(200), Close()}});
    TFTPSend ftp;
    Aim(ftp, server);
    EXPECT_FALSE(ftp.Login());
    // No complete reply was read, so ResultCode is 0 and FullResult stays within cMaxReplyLines.
    EXPECT_EQ(ftp.ResultCode(), 0);
    EXPECT_LE(ftp.FullResult().Count(), TFTPSend::cMaxReplyLines);
    EXPECT_EQ(ftp.Sock()->LastError, WSAENOBUFS);
  }
}

TEST(FtpWire, RefusedLoginAndSilentServer) {
  {
    // The 530 to PASS ends the login, and its code stays in ResultCode.
    ScriptServer server({Dialogue("220 hi\r\n", {"331 p\r\n", "530 Login incorrect.\r\n"})});
    TFTPSend ftp;
    Aim(ftp, server);
    EXPECT_FALSE(ftp.Login());
    EXPECT_EQ(ftp.ResultCode(), 530);
  }
  {
    // The 1500 ms pause outlasts the 300 ms Timeout set below, so the greeting wait ends in
    // WSAETIMEDOUT with no code.
    ScriptServer server({{test::Pause(1500), Close()}});
    TFTPSend ftp;
    Aim(ftp, server);
    ftp.Timeout = 300;
    EXPECT_FALSE(ftp.Login());
    EXPECT_EQ(ftp.ResultCode(), 0);
    EXPECT_EQ(ftp.Sock()->LastError, WSAETIMEDOUT);
  }
  {
    // A 421 greeting fails Login, and ResultCode keeps the greeting's code.
    ScriptServer server({Dialogue("421 Too many users\r\n", {})});
    TFTPSend ftp;
    Aim(ftp, server);
    EXPECT_FALSE(ftp.Login());
    EXPECT_EQ(ftp.ResultCode(), 421);
  }
}

// Each firewall scheme's dialogue, as a firewall that speaks it answers.
struct LogonCase {
  // Copied into FWMode; values outside the listed schemes log in as mode 0 does.
  int mode;
  std::vector<std::string> commands;  // what the client must send, in order
  std::vector<std::string> replies;
  // When true, the setup replies and commands are appended to the expected dialogue.
  bool ok;
};

TEST(FtpWire, FirewallLogonSchemes) {
  // The port follows the host because TargetPort is not 21; see
  // FirewallHostLeavesOutTheDefaultPort.
  const std::string host = "ftp.example.com:2121";
  // A 332 to PASS brings an ACCT; for modes 1 and 7 a 2xx at the steps shown counts as failure.
  const std::vector<LogonCase> cases = {
      {0, {"USER user", "PASS pass", "ACCT acct"}, {"331 p", "332 account", "230 in"}, true},
      {0, {"USER user"}, {"230 no password needed"}, true},
      {1, {"USER fw", "PASS fwp", "SITE " + host, "USER user", "PASS pass"},
       {"331 p", "230 fw ok", "331 site ok", "331 p", "230 in"}, true},
      {1, {"USER fw", "PASS fwp", "SITE " + host}, {"331 p", "230 fw ok", "200 but 2xx means failure here"}, false},
      {2, {"USER fw", "PASS fwp", "USER user@" + host, "PASS pass"}, {"331 p", "230 fw", "331 p", "230 in"}, true},
      {3, {"USER fw", "PASS fwp", "USER user", "PASS pass"}, {"331 p", "230 fw", "331 p", "230 in"}, true},
      {4, {"OPEN " + host, "USER user", "PASS pass"}, {"220 connected", "331 p", "230 in"}, true},
      {5, {"USER user@" + host, "PASS pass"}, {"331 p", "230 in"}, true},
      {6, {"USER fw@" + host, "PASS fwp", "USER user", "PASS pass"}, {"331 p", "230 fw", "331 p", "230 in"}, true},
      {7, {"USER user@" + host + " fw", "PASS pass"}, {"331 p", "230 in"}, true},
      {7, {"USER user@" + host + " fw"}, {"230 2xx is refused by this scheme"}, false},
      {8, {"USER user@fw@" + host, "PASS pass@fwp"}, {"331 p", "230 in"}, true},
      {3, {"USER fw", "PASS fwp"}, {"331 p", "530 no"}, false},
      {9, {"USER user", "PASS pass"}, {"331 p", "230 in"}, true},  // unknown modes log in plainly
  };
  for (const LogonCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", first command " + c.commands[0]);
    std::vector<std::string> replies;
    for (const std::string& r : c.replies) replies.push_back(r + "\r\n");
    // Failing cases get no setup replies, so the server's script ends with the scheme's own
    // replies.
    if (c.ok) replies.insert(replies.end(), kSetup.begin(), kSetup.end());
    ScriptServer server({Dialogue("220 firewall\r\n", replies)});
    TFTPSend ftp;
    ftp.TargetHost = "ftp.example.com";
    ftp.TargetPort = "2121";
    // The connection goes to FWHost and FWPort; TargetHost and TargetPort appear only inside
    // command text.
    ftp.FWHost = "127.0.0.1";
    ftp.FWPort = server.PortText();
    ftp.FWMode = c.mode;
    ftp.FWUsername = "fw";
    ftp.FWPassword = "fwp";
    ftp.UserName = "user";
    ftp.Password = "pass";
    ftp.Account = "acct";
    ftp.Timeout = 3000;
    EXPECT_EQ(ftp.Login(), c.ok);
    ftp.Sock()->CloseSocket();
    std::string expected;
    for (const std::string& cmd : c.commands) expected += cmd + "\r\n";
    if (c.ok) expected += kSetupCommands;
    EXPECT_EQ(server.Received(0), expected);
  }
}

// With TargetPort "21" no ":21" follows the host; index 12 yields empty text.
TEST(FtpWire, FirewallHostLeavesOutTheDefaultPort) {
  TFTPSend ftp;
  ftp.TargetHost = "files.example.com";
  ftp.TargetPort = "21";
  ftp.UserName = "u";
  EXPECT_EQ(ftp.LogonCommandText(5), "SITE files.example.com");
  EXPECT_EQ(ftp.LogonCommandText(6), "USER u@files.example.com");
  EXPECT_EQ(ftp.LogonCommandText(12), "");
}

TEST(FtpWire, CustomLogonTablesIncludingOneThatLoops) {
  {
    // USER, then PASS on 3xx; PASS must get a 2xx.
    ScriptServer server({Dialogue("220 hi\r\n", WithSetup({"331 p\r\n", "230 in\r\n"}))});
    TFTPSend ftp;
    Aim(ftp, server);
    ftp.FWHost = "127.0.0.1";
    ftp.FWPort = server.PortText();
    // FWMode -1 makes Login follow CustomLogon.
    ftp.FWMode = -1;
    ftp.CustomLogon = {0, 255, 3, 1, 255, 254};
    EXPECT_TRUE(ftp.Login());
  }
  {
    // 64 replies of 230 keep answering a USER repeated forever; Login must give up and return
    // false instead of reading on.
    std::vector<std::string> replies(64, "230 again\r\n");
    ScriptServer server({Dialogue("220 hi\r\n", replies)});
    TFTPSend ftp;
    Aim(ftp, server);
    ftp.FWHost = "127.0.0.1";
    ftp.FWPort = server.PortText();
    ftp.FWMode = -1;
    ftp.CustomLogon = {0, 0, 0};  // USER forever
    EXPECT_FALSE(ftp.Login());
  }
  {
    ScriptServer server({Dialogue("220 hi\r\n", {"230 in\r\n"})});
    TFTPSend ftp;
    Aim(ftp, server);
    ftp.FWHost = "127.0.0.1";
    ftp.FWPort = server.PortText();
    ftp.FWMode = -1;
    ftp.CustomLogon = {0, 4, 4};  // a next step that is no step
    EXPECT_FALSE(ftp.Login());
  }
}

// 31*256+64 gives port 8000 and 0*256+21 gives 21; a trailing dot and the "=" form without
// parentheses still parse.
TEST(FtpWire, PassiveAndExtendedPassiveReplies) {
  struct {
    const char* reply;
    const char* ip;
    const char* port;
  } const cases[] = {
      {"227 Entering Passive Mode (192,0,2,10,31,64)", "192.0.2.10", "8000"},
      {"227 Entering Passive Mode (192,0,2,10,31,64).", "192.0.2.10", "8000"},
      {"227 =192,0,2,10,0,21", "192.0.2.10", "21"},
      {"227 Entering Passive Mode (192,0,2,10,256,1)", "", ""},
      {"227 Entering Passive Mode (192,0,2,10)", "", ""},
      {"227 nothing here", "", ""},
  };
  TFTPSend ftp;
  for (const auto& c : cases) {
    ftp.ParseRemote(c.reply);
    EXPECT_EQ(ftp.DataIP(), c.ip) << c.reply;
    EXPECT_EQ(ftp.DataPort(), c.port) << c.reply;
  }
  ftp.TargetHost = "ftp.example.com";
  // EPSV carries only a port, so the data host is TargetHost.
  ftp.ParseRemoteEPSV("229 Entering Extended Passive Mode (|||6446|)");
  EXPECT_EQ(ftp.DataPort(), "6446");
  EXPECT_EQ(ftp.DataIP(), "ftp.example.com");
  ftp.ParseRemoteEPSV("229 no parentheses");
  EXPECT_EQ(ftp.DataPort(), "");
}

// The PASV reply names another host; the data connection still goes to the control
// connection's peer unless the caller trusts the reply.
TEST(FtpWire, PassiveDataGoesToTheControlPeer) {
  for (const bool trust : {false, true}) {
    SCOPED_TRACE(trust ? "trusting the reply" : "default");
    ScriptServer data({{Send("file contents"), Close()}});
    const int p = data.Port();
    // The data server's port is split into high and low bytes, as PASV writes it; port 8000 would
    // give 31,64.
    const std::string pasv =
        "227 Entering Passive Mode (127,0,0,2," + std::to_string(p / 256) + "," + std::to_string(p % 256) + ")\r\n";
    std::vector<std::string> replies = WithSetup({"331 p\r\n", "230 in\r\n"}, {pasv, "200 I\r\n"});
    // Only the default run scripts the 150 and 226; the trusting run expects RetrieveFile to fail.
    if (!trust) replies.push_back("150 here it comes\r\n226 done\r\n");
    ScriptServer server({Dialogue("220 hi\r\n", replies)});
    TFTPSend ftp;
    Aim(ftp, server);
    ftp.TrustPasvAddress = trust;
    ASSERT_TRUE(ftp.Login());
    EXPECT_EQ(ftp.RetrieveFile("f", false), !trust);
    // DataIP reports the address the reply named in both runs, even when the data came from the
    // control peer.
    EXPECT_EQ(ftp.DataIP(), "127.0.0.2");
    if (!trust) {
      EXPECT_EQ(ftp.DataStream().DataString(), "file contents");
      EXPECT_EQ(ftp.ResultCode(), 226);
    }
  }
}

// Active mode: a connection from another address than the server's is turned away; the
// data comes only from the control connection's peer.
TEST(FtpWire, ActiveDataOnlyFromTheControlPeer) {
  for (const bool serverConnects : {true, false}) {
    SCOPED_TRACE(serverConnects ? "a stranger first, then the server" : "only a stranger");
    std::vector<std::string> replies = WithSetup({"331 p\r\n", "230 in\r\n"}, {"200 port\r\n", "200 I\r\n"});
    // Without the server's connection only 150 is scripted, so no 226 arrives.
    replies.push_back(serverConnects ? "150 here it comes\r\n226 done\r\n" : "150 here it comes\r\n");
    ScriptServer server({Dialogue("220 hi\r\n", replies)});
    TFTPSend ftp;
    Aim(ftp, server);
    ftp.PassiveMode = false;
    // 1500 ms bounds the wait for a data connection that, in the stranger-only run, never comes.
    ftp.Timeout = 1500;
    // Both connect before the client accepts, the stranger first (127.0.0.2 reaches the
    // client's 127.0.0.1 listener on loopback).
    ftp.OnStatus = [&](TFTPSend* sender, bool response, const std::string& v) {
      // Runs only for the outgoing RETR command; rfind at position 0 is a prefix test.
      if (response || v.rfind("RETR", 0) != 0) return;
      TTCPBlockSocket stranger;
      stranger.Bind("127.0.0.2", "0");
      stranger.Connect("127.0.0.1", sender->DataPort());
      ASSERT_EQ(stranger.LastError, 0);
      stranger.SendString("forged contents");
      stranger.CloseSocket();
      if (!serverConnects) return;
      TTCPBlockSocket genuine;
      genuine.Connect("127.0.0.1", sender->DataPort());
      ASSERT_EQ(genuine.LastError, 0);
      genuine.SendString("file contents");
      genuine.CloseSocket();
    };
    ASSERT_TRUE(ftp.Login());
    EXPECT_EQ(ftp.RetrieveFile("f", false), serverConnects);
    // The forged bytes never appear; with only the stranger the stream stays empty.
    EXPECT_EQ(ftp.DataStream().DataString(), serverConnects ? "file contents" : "");
    if (!serverConnects) {
      EXPECT_EQ(ftp.FailReason(), "no connection from the server for the active data channel");
    }
  }
}

// The announced size bounds a binary retrieval: SIZE, or the "(N bytes)" of the 1xx reply
// when SIZE has no answer. More stops the transfer; less than the 1xx figure is a cut
// transfer even after 226.
TEST(FtpWire, AnnouncedSizesBoundTheTransfer) {
  struct Case {
    const char* what;
    const char* sizeReply;
    const char* openReply;
    std::string body;
    bool ok;
    std::string reason;
  };
  // 300,000 bytes, far beyond the announced 1,000.
  const std::string big(300000, 'x');
  const std::vector<Case> cases = {
      {"SIZE 1,000, the server floods", "213 1000\r\n", "150 Opening\r\n", big, false, "the server sent "},
      {"no SIZE, 150 says 1,000, the server floods", "550 no\r\n", "150 Opening f (1000 bytes).\r\n", big, false,
       "the server sent "},
      {"no SIZE, 150 says 1,000, cut at 600", "550 no\r\n", "150 Opening f (1000 bytes).\r\n", std::string(600, 'y'),
       false, "the transfer ended after 600 of the 1,000 bytes the server announced"},
      {"no SIZE, 150 says 1,000, all of it", "550 no\r\n", "150 Opening f (1000 bytes).\r\n", std::string(1000, 'z'),
       true, ""},
      {"SIZE and 150 agree", "213 1000\r\n", "125 Transfer starting (1000 bytes)\r\n", std::string(1000, 'z'), true,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptServer data({{Send(c.body), Close()}});
    const int p = data.Port();
    const std::string pasv =
        "227 Entering Passive Mode (127,0,0,1," + std::to_string(p / 256) + "," + std::to_string(p % 256) + ")\r\n";
    ScriptServer server(
        {Dialogue("220 hi\r\n", WithSetup({"331 p\r\n", "230 in\r\n"}, {c.sizeReply, pasv, "200 I\r\n",
                                                                        std::string(c.openReply) + "226 done\r\n"}))});
    TFTPSend ftp;
    Aim(ftp, server);
    ASSERT_TRUE(ftp.Login());
    // Called for the SIZE it records; where SIZE gets 550, the "(1000 bytes)" of the 1xx reply
    // becomes the bound.
    ftp.FileSize("f");
    EXPECT_EQ(ftp.RetrieveFile("f", false), c.ok);
    EXPECT_EQ(ftp.FailReason().substr(0, c.reason.size()), c.reason) << ftp.FailReason();
    if (!c.ok && c.reason == "the server sent ") {
      EXPECT_NE(ftp.FailReason().find(" bytes for a 1,000-byte file"), std::string::npos) << ftp.FailReason();
      // A flood is stopped with no more than the 1,000 announced bytes kept.
      EXPECT_LE(ftp.DataStream().Size(), 1000);
    }
    if (c.ok) {
      EXPECT_EQ(ftp.DataStream().DataString(), c.body);
    }
  }
}

}  // namespace
}  // namespace qelvo::net
