/*
 * Holds the archive type table and the lookups over it: by type, by file-name extension and by
 * content probe. Each row's Open is a template instance that builds the reader over the request's
 * stream when one is given, else over the named file. For compressed types it also sets the tar
 * flags. DetermineArchiveType joins the two detections: the extension picks a row whose probe
 * checks the file, and only a name of no known type falls back to probing every row.
 */
#include "unzip/archive_type.h"

#include <iterator>

#include "archive/paths.h"
#include "archive/zip_archive.h"
#include "codecs/bzip2_archive.h"
#include "codecs/filtered_archive.h"
#include "codecs/gzip_archive.h"
#include "codecs/tar_archive.h"
#include "platform/cabinet.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "rtl/text.h"

namespace qelvo::unzip {

using namespace archive;

namespace {

template <class T>
std::unique_ptr<T> Create(const TArcOpenRequest& r) {
  // A set Stream takes precedence over FileName; otherwise the file is opened read-only, without
  // denying others access.
  if (r.Stream != nullptr) return std::make_unique<T>(r.Stream, "");
  return std::make_unique<T>(r.FileName, platform::fmOpenRead | platform::fmShareDenyNone);
}

template <class T>
std::unique_ptr<TArcArchive> OpenPlain(const TArcOpenRequest& r) {
  return Create<T>(r);
}

// A compressed file that holds a tar (holdsTar) shows the tar's items while
// TarAutoHandle is on.
template <class T, bool holdsTar>
std::unique_ptr<TArcArchive> OpenCompressed(const TArcOpenRequest& r) {
  std::unique_ptr<T> archive = Create<T>(r);
  // holdsTar is fixed per row, so the .GZ and .TGZ rows build the same reader class and differ
  // only in this flag.
  archive->SetIsCompressedTar(holdsTar);
  archive->SetTarAutoHandle(r.TarAutoHandle);
  return archive;
}

// In probe order: DetectArchiveType tries the rows from the top.
constexpr TArcArchiveTypeRow kTypes[] = {
    {atSelfExtZip, "zip", atSelfExtZip, ".EXE", ProbeSelfExtractingZip, OpenPlain<TArcZipArchive>},
    {atZip, "zip", atZip, ".ZIP;.JAR", ProbeZip, OpenPlain<TArcZipArchive>},
    {atSpannedZip, "zip", atSpannedZip, "", ProbeZip, OpenPlain<TArcZipArchive>},
    {atTar, "tar", atTar, ".TAR", ProbeTar, OpenPlain<codecs::TArcTarArchive>},
    {atGzip, "gzip", atGzip, ".GZ", ProbeGzip, OpenCompressed<codecs::TArcGzipArchive, false>},
    {atGzippedTar, "tar.gz", atGzip, ".TGZ;.TAR.GZ", ProbeGzip, OpenCompressed<codecs::TArcGzipArchive, true>},
    {atBzip2, "bzip2", atBzip2, ".BZ2", ProbeBzip2, OpenCompressed<codecs::TArcBzip2Archive, false>},
    {atBzippedTar, "tar.bz2", atBzip2, ".TBZ;.TBZ2;.TAR.BZ2", ProbeBzip2,
     OpenCompressed<codecs::TArcBzip2Archive, true>},
    {atXz, "xz", atXz, ".XZ", ProbeXz, OpenCompressed<codecs::TArcXzArchive, false>},
    {atXzTar, "tar.xz", atXz, ".TXZ;.TAR.XZ", ProbeXz, OpenCompressed<codecs::TArcXzArchive, true>},
    {atZstd, "zstd", atZstd, ".ZST", ProbeZstd, OpenCompressed<codecs::TArcZstdArchive, false>},
    {atZstdTar, "tar.zst", atZstd, ".TZST;.TAR.ZST", ProbeZstd, OpenCompressed<codecs::TArcZstdArchive, true>},
    {atCab, "cab", atCab, ".CAB", ProbeCabinet, nullptr},
};

bool EndsWithExtension(const std::string& upperName, std::string_view ext) {
  // The name must be longer than the extension, so a name that is only ".GZ" matches nothing.
  return upperName.size() > ext.size() && upperName.compare(upperName.size() - ext.size(), ext.size(), ext) == 0;
}

}  // namespace

const TArcArchiveTypeRow* ArchiveTypeRow(TArcArchiveType type) {
  for (const TArcArchiveTypeRow& row : kTypes)
    if (row.Type == type) return &row;
  return nullptr;
}

std::string ArchiveTypeName(TArcArchiveType type, bool tarAutoHandle) {
  const TArcArchiveTypeRow* row = ArchiveTypeRow(type);
  if (row == nullptr) return "?";
  // Untarred differs only on the compressed-tar rows. For example, atGzippedTar with TarAutoHandle
  // off looks up atGzip's row and gives "gzip".
  if (!tarAutoHandle && row->Untarred != type) row = ArchiveTypeRow(row->Untarred);
  return row->Name;
}

std::unique_ptr<TArcArchive> CreateArchiveOfType(TArcArchiveType type, const TArcOpenRequest& request) {
  const TArcArchiveTypeRow* row = ArchiveTypeRow(type);
  // Both a type without a row and the cabinet row, whose Open is null, throw.
  if (row == nullptr || row->Open == nullptr) throw EArcUnhandledType();
  return row->Open(request);
}

TArcArchiveType ArchiveTypeOfExtension(const std::string& fileName) {
  const size_t delim = fileName.find_last_of("\\:/");
  const std::string name = rtl::UpperCaseAscii(delim == std::string::npos ? fileName : fileName.substr(delim + 1));
  TArcArchiveType best = atUnknown;
  size_t bestLength = 0;
  for (const TArcArchiveTypeRow& row : kTypes) {
    std::string_view rest(row.Extensions);
    while (!rest.empty()) {
      const size_t sep = rest.find(';');
      const std::string_view ext = rest.substr(0, sep);
      // Only a strictly longer match replaces the best one. For "DATA.TAR.GZ", atGzip's ".GZ" (3)
      // is found first and is then beaten by atGzippedTar's ".TAR.GZ" (7). An empty Extensions
      // string, as on atSpannedZip, never enters the loop.
      if (ext.size() > bestLength && EndsWithExtension(name, ext)) best = row.Type, bestLength = ext.size();
      rest.remove_prefix(sep == std::string_view::npos ? rest.size() : sep + 1);
    }
  }
  return best;
}

TArcArchiveType ProbeTar(rtl::TStream& stream) { return codecs::ProbeTar(stream); }
TArcArchiveType ProbeGzip(rtl::TStream& stream) { return codecs::ProbeGzip(stream); }
TArcArchiveType ProbeBzip2(rtl::TStream& stream) { return codecs::ProbeBzip2(stream); }
TArcArchiveType ProbeXz(rtl::TStream& stream) { return codecs::ProbeXz(stream); }
TArcArchiveType ProbeZstd(rtl::TStream& stream) { return codecs::ProbeZstd(stream); }
TArcArchiveType ProbeCabinet(rtl::TStream& stream) {
  switch (platform::ProbeCabinetStream(stream)) {
    case platform::TCabinetProbe::Cabinet: return atCab;
    case platform::TCabinetProbe::NoLibrary: throw EArcNoCabinetDll();
    default: return atUnknown;
  }
}

TArcArchiveType DetectArchiveType(rtl::TStream& stream) {
  for (auto row = std::begin(kTypes); row != std::end(kTypes); ++row) {
    bool tried = false;
    // Several rows share a probe (both zip rows after the self-extracting one, both gzip rows, and
    // so on). A probe already tried by an earlier row is skipped, so each probe runs at most once.
    for (auto earlier = std::begin(kTypes); earlier != row; ++earlier) tried = tried || earlier->Probe == row->Probe;
    if (tried) continue;
    const TArcArchiveType t = row->Probe(stream);
    // The probe's own answer is returned, which can be a related type rather than this row's.
    if (t != atUnknown) return t;
  }
  return atUnknown;
}

TArcArchiveType DetermineArchiveType(const std::string& fileName) {
  const TArcArchiveType byName = ArchiveTypeOfExtension(fileName);
  // A missing or empty file cannot be probed, so the name alone decides.
  if (!platform::FileExists(fileName) || FileSizeOf(fileName) <= 0) return byName;
  platform::TFileStream stream(fileName, platform::fmOpenRead | platform::fmShareDenyNone);
  const TArcArchiveTypeRow* row = ArchiveTypeRow(byName);
  // With a known extension only that row's probe runs, and its answer stands even when it is
  // atUnknown. The full DetectArchiveType runs only when the name gave no row.
  return row == nullptr ? DetectArchiveType(stream) : row->Probe(stream);
}

}  // namespace qelvo::unzip
