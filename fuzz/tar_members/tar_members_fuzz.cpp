// Arbitrary bytes as a tar: the header walk (damage, resynchronisation, zero blocks),
// pax records, sparse maps in headers, extension blocks and data, hard links to earlier
// members, and the confinement of symbolic link targets. Every member is tested and
// extracted to a stream; sparse holes are bounded to 1 MiB so an input cannot ask for
// more. Only archive errors may leave an item; the link check may only answer a path
// below its base, never one that climbs out.
#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/errors.h"
#include "archive/links.h"
#include "codecs/tar_archive.h"
#include "fuzz/counting_sink.h"
#include "rtl/exceptions.h"

namespace {

// An empty folder for the link check: nothing inside it is a link.
const std::string& EmptyBase() {
  static const std::string base = [] {
    const std::filesystem::path p = std::filesystem::temp_directory_path() / "qelvo-fuzz-tar-base";
    std::filesystem::create_directories(p);
    std::string windows = "Z:" + p.string();
    for (char& c : windows)
      if (c == '/') c = '\\';
    return windows;
  }();
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize > 1 << 20) return 0;
  qelvo::rtl::TMemoryStream in;
  qelvo::fuzz::LoadInput(in, aData, aSize);
  qelvo::codecs::TArcTarArchive archive(&in, "fuzz.tar");
  archive.SetMaxSparseHoles(1 << 20);
  try {
    archive.Load();
  } catch (const qelvo::archive::EArcException&) {
    return 0;
  }
  for (int i = 0; i < archive.Count(); ++i) {
    qelvo::codecs::TArcTarItem& item = *archive.Items(i);
    try {
      archive.TestItemByIndex(i);
    } catch (const qelvo::archive::EArcException&) {
    }
    qelvo::fuzz::TCountingSink out;
    try {
      archive.ExtractItemByIndexToStream(i, &out);
      // A sparse member restores exactly its declared size.
      if (item.FTarItem.Kind == qelvo::codecs::tkSparse && out.Count != item.FTarItem.RealSize) __builtin_trap();
    } catch (const qelvo::archive::EArcException&) {
    }
    if (item.FTarItem.Kind == qelvo::codecs::tkSymLink && !item.DiskFileName().empty()) {
      try {
        const std::string resolved =
            qelvo::archive::ConfinedLinkTarget(EmptyBase(), item.DiskFileName(), item.FTarItem.LinkName);
        if (resolved == ".." || resolved.rfind("..\\", 0) == 0 || resolved.find("\\..\\") != std::string::npos ||
            (!resolved.empty() && (resolved[0] == '\\' || resolved.find(':') == 1)))
          __builtin_trap();
      } catch (const qelvo::archive::EArcException&) {
      }
    }
  }
  return 0;
}
