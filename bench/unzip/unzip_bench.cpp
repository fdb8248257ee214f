// qelvo-unzip against Info-ZIP unzip, 7-Zip (7zz, one thread) and bsdtar: each tests
// (-t) and extracts (-x) the same Deflate archive of about 200 MiB (text, binaries and
// already-compressed files found on this machine); the wall-clock ratios are printed at
// the end. bsdtar has no test mode: it extracts to standard output into /dev/null.
// qelvo-unzip runs twice, with its default workers (one per processor) and with
// --threads 1; GNU tar extracting the same files from an uncompressed tar is the floor
// of -x (writing the tree, no decoding). QELVO_UNZIP_BENCH_CATEGORY_MIB (default 90)
// sets the bytes taken per kind of file: 512 gives a tree above 1 GiB and 10,000 files.
//
// A third row extracts the same files from an AES-256 Deflate archive written by 7-Zip
// (password "bench"), against 7-Zip alone: Info-ZIP cannot read it, and bsdtar takes no
// password on the command line.
//
// The archives are built once into the work folder (by Info-ZIP zip and 7-Zip) and
// reused by later runs. Each extraction starts from an empty target folder. QELVO_UNZIP_BENCH_TOOL names
// another qelvo-unzip to measure (an older build, for a before/after comparison).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/machine_files.h"
#include "bench/support/shell_runs.h"

namespace fs = std::filesystem;

namespace {

using qelvo::bench::Collect;
using qelvo::bench::Quote;
using qelvo::bench::Run;
using qelvo::bench::TimeInEmptyFolder;

const fs::path kWork = QELVO_BENCH_WORK_DIR;
const fs::path kArchive = kWork / "corpus.zip";
const fs::path kAesArchive = kWork / "corpus-aes256.zip";
const fs::path kTar = kWork / "corpus.tar";

// Per category; by default the archive ends near 200 MiB.
uintmax_t CategoryBytes() {
  const char* mib = std::getenv("QELVO_UNZIP_BENCH_CATEGORY_MIB");
  return (mib != nullptr && std::atoi(mib) > 0 ? static_cast<uintmax_t>(std::atoi(mib)) : 90u) << 20;
}

bool IsText(const fs::path& p) {
  const auto e = p.extension();
  return e == ".h" || e == ".hpp" || e == ".txt" || e == ".py" || e == ".html" || e == ".pm" || e == ".c";
}
bool IsBinary(const fs::path& p) { return p.filename().string().find(".so") != std::string::npos || p.extension() == ".a"; }
bool IsCompressed(const fs::path& p) {
  const auto e = p.extension();
  return e == ".gz" || e == ".xz" || e == ".png" || e == ".jpg" || e == ".zip" || e == ".bz2" || e == ".jar" ||
         e == ".whl" || e == ".zst" || e == ".woff2";
}

bool EnsureArchive() {
  std::error_code ec;
  if (fs::exists(kArchive, ec)) return true;
  fs::create_directories(kWork, ec);
  std::vector<fs::path> files;
  const uintmax_t category = CategoryBytes();
  Collect("/usr/include", category, IsText, files);
  Collect("/usr/share", category / 4, IsText, files);
  Collect("/usr/lib", category, IsBinary, files);
  Collect("/usr/share", category / 2, IsCompressed, files);
  Collect("/usr/lib", category, IsCompressed, files);
  const fs::path list = kWork / "files.txt";
  {
    std::ofstream out(list);
    for (const auto& f : files) out << f.string() << '\n';
  }
  const fs::path partial = kWork / "corpus.part.zip";
  fs::remove(partial, ec);
  if (Run("zip -q -6 " + Quote(partial.string()) + " -@ < " + Quote(list.string())) != 0) return false;
  fs::rename(partial, kArchive, ec);
  return !ec;
}

// The archive's files relative to the root, as Info-ZIP stores them: 7-Zip given
// absolute ones keeps only the names, which collide.
fs::path RelativeList() {
  const fs::path list = kWork / "files-relative.txt";
  std::ifstream in(kWork / "files.txt");
  std::ofstream out(list);
  for (std::string line; std::getline(in, line);) out << line.substr(line.find_first_not_of('/')) << '\n';
  return list;
}

bool EnsureAesArchive() {
  std::error_code ec;
  if (fs::exists(kAesArchive, ec)) return true;
  if (!EnsureArchive()) return false;
  const fs::path list = RelativeList();
  const fs::path partial = kWork / "corpus-aes256.part.zip";
  fs::remove(partial, ec);
  // Exit 1 is 7-Zip's warning that a listed file has gone since; the archive is written.
  if (Run("cd / && 7zz a -bd -bso0 -tzip -pbench -mem=AES256 -mm=Deflate -mx=5 " + Quote(partial.string()) +
          " @" + Quote(list.string())) > 1)
    return false;
  fs::rename(partial, kAesArchive, ec);
  return !ec;
}

// The same files in an uncompressed tar, for the floor of -x.
bool EnsureTar() {
  std::error_code ec;
  if (fs::exists(kTar, ec)) return true;
  if (!EnsureArchive()) return false;
  const fs::path partial = kWork / "corpus.part.tar";
  if (Run("tar -C / -cf " + Quote(partial.string()) + " -T " + Quote(RelativeList().string())) > 1) return false;
  fs::rename(partial, kTar, ec);
  return !ec;
}

enum Mode { kTest, kExtract, kAesExtract };
enum Tool { kQelvo, kQelvoOne, kInfoZip, kSevenZip, kBsdtar, kGnuTar, kToolCount };
const char* const kToolNames[kToolCount] = {"qelvo-unzip", "qelvo-unzip --threads 1", "unzip", "7zz -mmt=1",
                                            "bsdtar",      "tar -x of the .tar"};

std::string QelvoTool() {
  const char* other = std::getenv("QELVO_UNZIP_BENCH_TOOL");
  return other != nullptr && *other != '\0' ? other : QELVO_UNZIP_TOOL;
}

// The shell command that tests or extracts the archive into aTarget.
std::string CommandFor(Tool aTool, Mode aMode, const fs::path& aTarget) {
  const std::string archive = Quote(kArchive.string());
  const std::string target = Quote(aTarget.string());
  if (aMode == kAesExtract) {
    const std::string aes = Quote(kAesArchive.string());
    if (aTool == kQelvo) return Quote(QelvoTool()) + " -q -x -P bench " + aes + " -d " + target;
    if (aTool == kQelvoOne) return Quote(QelvoTool()) + " -q --threads 1 -x -P bench " + aes + " -d " + target;
    if (aTool == kSevenZip) return "7zz x -mmt=1 -bd -bso0 -y -pbench -o" + target + " " + aes;
    return "false";
  }
  switch (aTool) {
    case kQelvo:
      return Quote(QelvoTool()) + (aMode == kTest ? " -q -t " + archive : " -q -x " + archive + " -d " + target);
    case kQelvoOne:
      return Quote(QelvoTool()) + " --threads 1" +
             (aMode == kTest ? " -q -t " + archive : " -q -x " + archive + " -d " + target);
    case kGnuTar: return "tar -xf " + Quote(kTar.string()) + " -C " + target;
    case kInfoZip:
      return aMode == kTest ? "unzip -tqq " + archive : "unzip -o -qq " + archive + " -d " + target;
    case kSevenZip:
      return aMode == kTest ? "7zz t -mmt=1 -bd -bso0 " + archive
                            : "7zz x -mmt=1 -bd -bso0 -y -o" + target + " " + archive;
    case kBsdtar:
      return aMode == kTest ? "bsdtar -xOf " + archive + " > /dev/null" : "bsdtar -xf " + archive + " -C " + target;
    default:
      return "false";
  }
}

// Seconds one run takes; an extraction goes into a folder emptied beforehand.
double TimeRun(Tool aTool, Mode aMode, int& aStatus) {
  const fs::path target = kWork / ("out-" + std::to_string(aTool));
  return TimeInEmptyFolder(CommandFor(aTool, aMode, target), target, aStatus);
}

double gSeconds[3][kToolCount] = {};
bool gHaveTar = false;

// All tools in turn within every iteration, so that a change in the machine's load
// touches all alike. The iteration time reported is that of qelvo-unzip alone.
void BM_QelvoUnzipAgainstPeers(benchmark::State& state) {
  const auto mode = static_cast<Mode>(state.range(0));
  if (!(mode == kAesExtract ? EnsureAesArchive() : EnsureArchive())) {
    state.SkipWithError("could not build the archive (are Info-ZIP zip and 7zz installed?)");
    return;
  }
  const auto time = [mode](int t, int& status) { return TimeRun(static_cast<Tool>(t), mode, status); };
  gHaveTar = gHaveTar || (mode == kExtract && EnsureTar());
  const auto skip = [mode](int t) {
    if (t == kGnuTar) return mode != kExtract || !gHaveTar;
    return mode == kAesExtract && t != kQelvo && t != kQelvoOne && t != kSevenZip;
  };
  if (!qelvo::bench::TimeToolRounds(state, kToolNames, gSeconds[mode], time, skip)) return;
  for (int t = 0; t < kToolCount; ++t) state.counters[std::string(kToolNames[t]) + "_s"] = gSeconds[mode][t];
  std::error_code ec;
  state.SetBytesProcessed(static_cast<int64_t>(fs::file_size(mode == kAesExtract ? kAesArchive : kArchive, ec)) *
                          state.iterations());
  state.SetLabel(mode == kTest ? "-t" : mode == kExtract ? "-x" : "-x AES-256");
}

BENCHMARK(BM_QelvoUnzipAgainstPeers)->Arg(kTest)->Arg(kExtract)->Arg(kAesExtract)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::printf("archive: %s, %.1f MiB; qelvo-unzip: %s\n", kArchive.c_str(),
              static_cast<double>(fs::file_size(kArchive, ec)) / (1 << 20), QelvoTool().c_str());
  std::printf("%-4s %12s %12s %12s %12s %12s %12s\n", "", "qelvo-unzip", "1 thread", "unzip", "7zz -mmt=1", "bsdtar",
              "tar -x .tar");
  for (const Mode mode : {kTest, kExtract}) {
    const double* s = gSeconds[mode];
    if (s[kQelvo] <= 0) continue;
    std::printf("%-4s %11.3fs %11.3fs %11.3fs %11.3fs %11.3fs %11.3fs\n", mode == kTest ? "-t" : "-x", s[kQelvo],
                s[kQelvoOne], s[kInfoZip], s[kSevenZip], s[kBsdtar], s[kGnuTar]);
    std::printf("     qelvo-unzip's time as a share of: 1 thread %.2fx  unzip %.2fx  7zz %.2fx  bsdtar %.2fx",
                s[kQelvo] / s[kQelvoOne], s[kQelvo] / s[kInfoZip], s[kQelvo] / s[kSevenZip], s[kQelvo] / s[kBsdtar]);
    if (s[kGnuTar] > 0) std::printf("  the floor (tar -x) %.2fx", s[kQelvo] / s[kGnuTar]);
    std::printf("\n");
  }
  const double* aes = gSeconds[kAesExtract];
  if (aes[kQelvo] > 0)
    std::printf(
        "-x AES-256 (%s): qelvo-unzip %.3fs (1 thread %.3fs), 7zz -mmt=1 %.3fs, qelvo-unzip's time %.2fx 7zz's\n",
        kAesArchive.filename().c_str(), aes[kQelvo], aes[kQelvoOne], aes[kSevenZip], aes[kQelvo] / aes[kSevenZip]);
  return 0;
}
