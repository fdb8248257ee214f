// Transfers: RETR into memory or a file (resumed with REST), STOR/STOU/APPE from memory
// or a file, directory listings, and aborting a transfer that is under way.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "net/ftp_client.h"
#include "net/text_util.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "rtl/number_format.h"

namespace qelvo::net {
namespace {

// A listing larger than this is refused rather than held in memory.
constexpr int64_t kMaxListingBytes = 64 * 1024 * 1024;

// Opens a local file without letting the file layer's exceptions escape: the client
// reports failures through its results.
std::unique_ptr<platform::TFileStream> OpenLocal(const std::string& name, uint16_t mode) {
  try {
    return std::make_unique<platform::TFileStream>(name, mode);
  } catch (const rtl::Exception&) {
    return nullptr;
  }
}

// The "(N bytes)" of a 150/125 reply; -1 when it names none.
int64_t AnnouncedBytes(const std::string& reply) {
  const size_t open = reply.rfind('(');
  if (open == std::string::npos) return -1;
  const size_t end = reply.find(" bytes)", open);
  if (end == std::string::npos) return -1;
  const std::string digits = reply.substr(open + 1, end - open - 1);
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::strtoll(digits.c_str(), nullptr, 10);
}

std::string GroupedCount(int64_t n) { return rtl::FormatFloat("#,##0", static_cast<double>(n), {}); }

}  // namespace

bool TFTPSend::RetrieveFile(const std::string& FileName, bool Restore) {
  FAbortSent = false;
  Fail(fcNone, "");
  if (FileName.empty() || RefuseUnsendable("RETR " + FileName)) return false;
  if (!OpenDataChannel()) return false;
  const bool resume = Restore && FCanResume;
  std::unique_ptr<platform::TFileStream> file;
  rtl::TStream* target = &FDataStream;
  if (DirectFile) {
    if (resume && platform::FileExists(DirectFileName))
      file = OpenLocal(DirectFileName, platform::fmOpenReadWrite | platform::fmShareExclusive);
    else
      file = OpenLocal(DirectFileName, platform::fmCreate | platform::fmShareExclusive);
    if (file == nullptr) {
      FDSock->CloseSocket();
      return false;
    }
    target = file.get();
  }
  FTPCommand(BinaryMode ? "TYPE I" : "TYPE A");
  const int64_t offset = resume ? (ResumeFrom >= 0 ? ResumeFrom : target->Size()) : 0;
  if (resume) {
    target->Seek(0, rtl::soEnd);
    if (FTPCommand("REST " + std::to_string(offset)) / 100 != 3) {
      if (FResultCode != 0) Fail(fcRest, "the server ignored REST (" + FResultString + ")");
      FDSock->CloseSocket();
      return false;
    }
  } else if (!DirectFile) {
    FDataStream.Clear();
  }
  if (FTPCommand("RETR " + FileName) / 100 != 1) {
    FDSock->CloseSocket();
    return false;
  }
  // The sizes announced by SIZE and by "(N bytes)" in the 1xx reply bound the transfer;
  // text mode changes line ends, so only binary transfers are held to them. The 1xx
  // figure is the whole file on some servers and what remains on others: more than it
  // is too much either way, and less than it on top of the offset is a cut transfer.
  const int64_t announced = BinaryMode ? AnnouncedBytes(FResultString) : -1;
  const int64_t size = BinaryMode && FSizeName == FileName ? FSizeValue : -1;
  const int64_t whole = size >= 0 ? size : announced;
  FTransferLimit = size >= 0 ? std::max<int64_t>(size - offset, 0) : announced;
  bool ok = DataRead(*target);
  FTransferLimit = -1;
  if (FDataOverrun && whole >= 0) {
    Fail(fcTooMuch, "the server sent " + GroupedCount(offset + FDataReceived) + " bytes for a " + GroupedCount(whole) +
                        "-byte file");
  } else if (ok && announced >= 0 && offset + FDataReceived < announced) {
    ok = false;
    Fail(fcCut, "the transfer ended after " + GroupedCount(offset + FDataReceived) + " of the " +
                    GroupedCount(announced) + " bytes the server announced");
  }
  if (!DirectFile) FDataStream.Seek(0, rtl::soBeginning);
  return ok;
}

bool TFTPSend::StoreData(const std::string& Command, int64_t RestartPosition) {
  FAbortSent = false;
  std::unique_ptr<platform::TFileStream> file;
  rtl::TStream* source = &FDataStream;
  if (DirectFile) {
    if (!platform::FileExists(DirectFileName)) return false;
    file = OpenLocal(DirectFileName, platform::fmOpenRead | platform::fmShareDenyWrite);
    if (file == nullptr) return false;
    source = file.get();
  }
  if (!OpenDataChannel()) return false;
  FTPCommand(BinaryMode ? "TYPE I" : "TYPE A");
  if (!FCanResume) RestartPosition = 0;
  const int64_t size = source->Size();
  if (size > 0 && size == RestartPosition) {
    FDSock->CloseSocket();
    return true;  // the server has it all already
  }
  if (RestartPosition > size || RestartPosition < 0) RestartPosition = 0;
  FTPCommand("ALLO " + std::to_string(size - RestartPosition));
  if (FCanResume && FTPCommand("REST " + std::to_string(RestartPosition)) / 100 != 3) {
    FDSock->CloseSocket();
    return false;
  }
  source->Seek(RestartPosition, rtl::soBeginning);
  if (FTPCommand(Command) / 100 != 1) {
    FDSock->CloseSocket();
    return false;
  }
  return DataWrite(*source);
}

bool TFTPSend::StoreFile(const std::string& FileName, bool Restore) {
  if (FileName.empty()) return false;
  int64_t restart = 0;
  if (Restore && FCanResume) restart = std::max<int64_t>(FileSize(FileName), 0);
  return StoreData("STOR " + FileName, restart);
}

bool TFTPSend::StoreUniqueFile() { return StoreData("STOU", 0); }

bool TFTPSend::AppendFile(const std::string& FileName) {
  if (FileName.empty()) return false;
  return StoreData("APPE " + FileName, 0);
}

bool TFTPSend::List(const std::string& Directory, bool NameList) {
  FAbortSent = false;
  FDataStream.Clear();
  FFtpList.Clear();
  FTPCommand("TYPE A");
  if (!OpenDataChannel()) return false;
  std::string command = NameList ? "NLST" : "LIST";
  if (!Directory.empty()) command += " " + Directory;
  if (FTPCommand(command) / 100 != 1) {
    FDSock->CloseSocket();
    return false;
  }
  FDataReadLimit = kMaxListingBytes;
  const bool ok = DataRead(FDataStream);
  FDataReadLimit = 0;
  if (ok && !NameList) {
    FFtpList.Lines.SetText(FDataStream.DataString());
    FFtpList.ParseLines();
  }
  FDataStream.Seek(0, rtl::soBeginning);
  return ok;
}

void TFTPSend::Abort() {
  FSock->SendString("ABOR\r\n");
  ReportFtpStatus(false, "ABOR");
  FDSock->StopFlag = true;
  FAbortSent = true;
}

void TFTPSend::TelnetAbort() {
  // Telnet "interrupt process" and "data mark", so servers that watch for them stop.
  FSock->SendString(ByteString("\xFF\xF4\xFF\xF2", 4));
  Abort();
}

}  // namespace qelvo::net
