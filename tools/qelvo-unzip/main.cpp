// qelvo-unzip: lists, tests or extracts a ZIP archive through the unzip component, the
// way the installer unpacks its packages (folders created, stored paths restored).
//
// Exit status: 0 when every item succeeded, 1 when some item failed (each failure is
// printed with the item's name, the reason and its code in brackets) or a mask matched
// nothing, 2 when the archive could not be opened or the command line is wrong, 80 when
// stopped by Ctrl-C or a termination request (Info-ZIP's code for it).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "archive/zip_archive.h"
#include "archive/zip_records.h"
#include "codecs/winzip_aes.h"
#include "platform/command_line.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "platform/os_error.h"
#include "platform/path_map.h"
#include "tools/qelvo-unzip/command_line.h"
#include "tools/qelvo-unzip/disk_refusal.h"
#include "tools/qelvo-unzip/messages.h"
#include "unzip/archive_type.h"
#include "unzip/unzipper.h"
#include "unzip/zip_methods.h"

namespace {

using namespace qelvo;
using namespace qelvo::archive;
using qelvo::tools::EscapeControls;
using qelvo::tools::TUnzipCommand;
using qelvo::tools::TUnzipOptions;

constexpr int kExitInterrupted = 80;
volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt() { gInterrupted = 1; }

// Command-line paths are native; the component takes Windows-form paths.
std::string ToWindowsPath(const std::string& native) {
  if (!native.empty() && native[0] == '/') return platform::FromNativePath(native);
  std::string p = native;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// A one-line progress display on stderr for work that takes more than a second:
// rewritten in place on a terminal, a line every few seconds otherwise.
class TProgressLine {
 public:
  explicit TProgressLine(bool enabled) : enabled_(enabled), tty_(isatty(STDERR_FILENO) == 1) {}
  ~TProgressLine() { Finish(); }

  void Archive(uint8_t percent) {
    archivePercent_ = percent;
    Show();
  }
  void Item(const std::string& name, uint8_t percent) {
    name_ = name;
    itemPercent_ = percent;
    Show();
  }
  void Finish() {
    if (shown_ && tty_) std::fputc('\n', stderr);
    shown_ = false;
  }
  // Counts "long" from now on.
  void Restart() {
    Finish();
    start_ = std::chrono::steady_clock::now();
  }

 private:
  void Show() {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1)) return;
    if (now - last_ < (tty_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(3000))) return;
    last_ = now;
    std::string name = EscapeControls(name_);
    if (name.size() > 50) name = "..." + name.substr(name.size() - 47);
    std::fprintf(stderr, tty_ ? "\r[%3u%%] %-50s %3u%%\x1b[K" : "[%3u%%] %s %u%%\n", archivePercent_, name.c_str(),
                 itemPercent_);
    std::fflush(stderr);
    shown_ = true;
  }

  bool enabled_;
  bool tty_;
  bool shown_ = false;
  unsigned archivePercent_ = 0;
  unsigned itemPercent_ = 0;
  std::string name_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

// "NAME.z01", "NAME.z02"...: the parts of a split set before its last one.
bool IsSplitPartName(const std::string& path) {
  const size_t n = path.size();
  auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(path[i])) != 0; };
  return n > 4 && path[n - 4] == '.' && (path[n - 3] == 'z' || path[n - 3] == 'Z') && digit(n - 2) && digit(n - 1);
}

// "NAME.zip.001", "NAME.zip.002"...: byte pieces of one file, not the parts of a set.
bool IsVolumePieceName(const std::string& path) {
  const size_t n = path.size();
  auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(path[i])) != 0; };
  return n > 4 && path[n - 4] == '.' && digit(n - 3) && digit(n - 2) && digit(n - 1);
}

// The method of a ZIP item; an AES item's real method with its key size beside it
// ("Deflated AES-256").
std::string ZipItemMethodText(TArcZipItem& item) {
  codecs::TWinZipAesField aes;
  if (!codecs::FindWinZipAesField(item, aes)) return unzip::ZipMethodName(item.CompressionMethod());
  return unzip::ZipMethodName(aes.Method) + " AES-" + std::to_string(aes.KeyBits());
}

int List(unzip::TArcUnZipper& unzipper) {
  TArcZipArchive* zip = unzipper.ZipArchive();
  // Other archive types have no method per item: the column names the type.
  std::vector<std::string> methods;
  size_t width = 9;
  for (int i = 0; i < unzipper.Count(); ++i) {
    methods.push_back(zip != nullptr ? ZipItemMethodText(*zip->Items(i))
                                      : unzip::ArchiveTypeName(unzipper.ArchiveType(), unzipper.TarAutoHandle()));
    width = std::max(width, methods.back().size());
  }
  const std::string pad(width - 9, ' ');
  const std::string rule(width - 9, '-');
  std::printf("    Length  Method   %s  CRC-32    Date       Time   Name\n", pad.c_str());
  std::printf("----------  ---------%s  --------  ---------- -----  ----\n", rule.c_str());
  tools::TSizeTotal total;
  for (int i = 0; i < unzipper.Count(); ++i) {
    TArcArchiveItem* item = unzipper.Items(i);
    const uint16_t d = item->LastModFileDate();
    const uint16_t t = item->LastModFileTime();
    std::printf("%10lld  %-*s  %08x  %04u-%02u-%02u %02u:%02u  %s\n", static_cast<long long>(item->UncompressedSize()),
                static_cast<int>(width), methods[static_cast<size_t>(i)].c_str(), item->CRC32(), (d >> 9) + 1980u,
                (d >> 5) & 15u, d & 31u, t >> 11, (t >> 5) & 63u, EscapeControls(item->FileName()).c_str());
    total.Add(item->UncompressedSize());
  }
  std::printf("----------         %s                                ----\n", pad.c_str());
  std::printf("%10s         %s                                %d item%s\n", total.Text().c_str(), pad.c_str(),
              unzipper.Count(), unzipper.Count() == 1 ? "" : "s");
  return 0;
}

bool MaskMatchesAnItem(unzip::TArcUnZipper& unzipper, const std::string& mask) {
  for (int i = 0; i < unzipper.Count(); ++i)
    if (unzipper.Items(i)->MatchesStoredNameEx(mask)) return true;
  return false;
}

int Run(const TUnzipOptions& o) {
  if (o.Command == TUnzipCommand::Help) {
    std::fputs(tools::UnzipUsageText(), stdout);
    return 0;
  }
  if (o.Command == TUnzipCommand::Version) {
    std::printf("qelvo-unzip %s\n", unzip::TArcUnZipper::Version());
    return 0;
  }
  tools::TDiskRefusal noDisks;
  TArcDiskPromptScope diskPrompt(&noDisks);
  unzip::TArcUnZipper unzipper;
  int failures = 0;
  int unmatched = 0;
  int processed = 0;
  TProgressLine progress(!o.Quiet && o.Command != TUnzipCommand::List);
  // An item stored without a name is still named in the archive's terms.
  auto itemLabel = [&](TArcArchiveItem* item) {
    return item->FileName().empty() ? EscapeControls(o.Archive) + ": an item with no name"
                                    : EscapeControls(item->FileName());
  };
  unzipper.OnItemFailureReport = [&](unzip::TArcBaseBrowser*, TArcArchiveItem* item, const TArcItemFailure& failure) {
    ++failures;
    progress.Finish();
    tools::TFailureContext context;
    context.PasswordGiven = o.HasPassword;
    if (auto* zipItem = dynamic_cast<TArcZipItem*>(item)) context.Method = codecs::ZipDataMethodOf(*zipItem);
    std::string message = failure.Message;
    if (message.empty() && failure.ErrorClass == ecInOutError) message = platform::SysErrorMessage(failure.ErrorCode);
    const std::string reason = tools::DescribeFailure(failure.ErrorClass, failure.ErrorCode, message, context);
    std::fprintf(stderr, "qelvo-unzip: %s: %s\n", itemLabel(item).c_str(), reason.c_str());
  };
  unzipper.OnWarning = [&](unzip::TArcBaseBrowser*, TArcArchiveItem* item, const std::string& message) {
    progress.Finish();
    if (item != nullptr)
      std::fprintf(stderr, "qelvo-unzip: %s: warning: %s\n", itemLabel(item).c_str(), EscapeControls(message).c_str());
    else
      std::fprintf(stderr, "qelvo-unzip: %s: warning: %s\n", EscapeControls(o.Archive).c_str(),
                   EscapeControls(message).c_str());
  };
  unzipper.OnConfirmProcessItem = [&](unzip::TArcBaseBrowser*, TArcArchiveItem* item, TArcProcessType, bool&) {
    ++processed;
    progress.Item(item->FileName(), 0);
  };
  int skipped = 0;
  unzipper.OnConfirmOverwrite = [&](std::string&, bool& confirm) {
    confirm = o.Overwrite != tools::TUnzipOverwrite::Never;
    if (!confirm) ++skipped;
  };

  // Ctrl-C stops at the next progress report: the item under way and those decoded ahead
  // leave no temporary file.
  platform::OnInterruptRequest(OnInterrupt);
  auto stopRequested = [&](bool& abort) {
    if (gInterrupted != 0) abort = true;
  };
  unzipper.OnArchiveItemProgress = [&](unzip::TArcBaseBrowser*, TArcArchiveItem* item, uint8_t percent, bool& abort) {
    progress.Item(item->FileName(), percent);
    stopRequested(abort);
  };
  unzipper.OnArchiveProgress = [&](unzip::TArcBaseBrowser*, uint8_t percent, bool& abort) {
    progress.Archive(percent);
    stopRequested(abort);
  };
  if (o.Threads > 0) unzipper.SetWorkers(o.Threads);
  unzipper.SetExtractOptions({eoCreateDirs, eoRestorePath});
  unzipper.SetTarAutoHandle(true);  // a .tar.gz or .tar.bz2 shows the tar's items
  if (o.HasPassword) unzipper.SetPassword(o.Password);
  try {
    unzipper.SetFileName(ToWindowsPath(o.Archive));
  } catch (const std::exception& e) {
    // An archive error keeps its code, as an item's does: a compressed tar's failed check
    // (found while it is read) shows the same [19] as a failed item.
    const TArcClassifiedError c = ClassifyException(e);
    const std::string code = c.ErrorClass == ecArchive ? " [" + std::to_string(c.ErrorCode) + "]" : "";
    std::fprintf(stderr, "qelvo-unzip: cannot open %s: %s%s\n", EscapeControls(o.Archive).c_str(),
                 EscapeControls(e.what()).c_str(), code.c_str());
    if (IsSplitPartName(o.Archive))
      std::fprintf(stderr, "qelvo-unzip: %s is one part of a split set: give its last part (NAME.zip)\n",
                   EscapeControls(o.Archive).c_str());
    if (IsVolumePieceName(o.Archive))
      std::fprintf(stderr,
                   "qelvo-unzip: %s looks like one piece of a file cut into volumes (NAME.zip.001, ...): "
                   "join the pieces in order into NAME.zip and give that\n",
                   EscapeControls(o.Archive).c_str());
    return 2;
  }
  // Reading the directory may have shown progress; the work starts now.
  progress.Restart();

  try {
    switch (o.Command) {
      case TUnzipCommand::List:
        return List(unzipper);
      case TUnzipCommand::Test:
        // One pass; a failing item is reported and the others are still tested. The count
        // comes after: a compressed tar's list is read as it is tested.
        unzipper.TestFiles("*.*");
        processed = unzipper.Count();
        break;
      case TUnzipCommand::Extract: {
        std::string dir = ToWindowsPath(o.Directory);
        if (!dir.empty() && !platform::DirectoryExists(dir) && !platform::ForceDirectories(dir)) {
          std::fprintf(stderr, "qelvo-unzip: cannot create %s: %s\n", o.Directory.c_str(),
                       platform::SysErrorMessage(platform::GetLastOSError()).c_str());
          return 2;
        }
        unzipper.SetBaseDirectory(dir);
        std::string masks;
        for (const std::string& m : o.Masks) masks += (masks.empty() ? "" : ";") + m;
        unzipper.ExtractFiles(masks.empty() ? "*.*" : masks);
        for (const std::string& m : o.Masks) {
          if (MaskMatchesAnItem(unzipper, m)) continue;
          ++unmatched;
          std::fprintf(stderr, "qelvo-unzip: caution: filename not matched: %s\n", EscapeControls(m).c_str());
        }
        break;
      }
      case TUnzipCommand::Help:
      case TUnzipCommand::Version:
        break;
    }
  } catch (const std::exception& e) {
    // A check of the whole compressed stream that fails after its items (a gzip member's
    // tail) keeps its code too.
    progress.Finish();
    if (gInterrupted != 0) {
      std::fprintf(stderr, "qelvo-unzip: %s: interrupted\n", EscapeControls(o.Archive).c_str());
      return kExitInterrupted;
    }
    const TArcClassifiedError c = ClassifyException(e);
    const std::string code = c.ErrorClass == ecArchive ? " [" + std::to_string(c.ErrorCode) + "]" : "";
    std::fprintf(stderr, "qelvo-unzip: %s: %s%s\n", EscapeControls(o.Archive).c_str(), EscapeControls(e.what()).c_str(),
                 code.c_str());
    return 1;
  }
  progress.Finish();
  if (!o.Quiet) {
    std::printf("%s: %d item%s %s, %d failed", EscapeControls(o.Archive).c_str(), processed,
                processed == 1 ? "" : "s", o.Command == TUnzipCommand::Test ? "tested" : "processed", failures);
    if (skipped > 0) std::printf(", %d kept (not overwritten)", skipped);
    std::printf("\n");
  }
  return failures == 0 && unmatched == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = qelvo::platform::CommandLineArguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  std::string error;
  const auto options = qelvo::tools::ParseUnzipCommandLine(args, error);
  if (!options) {
    std::fprintf(stderr, "qelvo-unzip: %s\n%s", EscapeControls(error).c_str(), qelvo::tools::UnzipUsageText());
    return 2;
  }
  try {
    return Run(*options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qelvo-unzip: %s\n", e.what());
    return 2;
  }
}
