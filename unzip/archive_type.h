#pragma once
// The archive types as one table. Each row is a type with its name for messages and
// listings, its extensions, its content probe and how an archive of it is opened; type
// detection by name and by content, the unzip component's opening and the tools' type
// names all read the rows, so adding a type is adding a row.
#include <memory>
#include <string>

#include "archive/archive.h"
#include "archive/types.h"
#include "rtl/stream.h"

namespace qelvo::unzip {

// How an archive of a type is created: over a caller's stream (kept the caller's) when
// stream is set, else over the file fileName, opened for reading. tarAutoHandle is the
// component's TarAutoHandle, for the compressed types. Loading is the caller's.
struct TArcOpenRequest {
  rtl::TStream* Stream = nullptr;
  std::string FileName;
  bool TarAutoHandle = false;
};

struct TArcArchiveTypeRow {
  archive::TArcArchiveType Type;
  const char* Name;  // "tar.gz", as messages and listings show the type
  // The type shown while TarAutoHandle is off: the compressed file for a compressed tar,
  // the type itself otherwise.
  archive::TArcArchiveType Untarred;
  // Upper-case extensions separated by ';', compound ones included (".TAR.GZ").
  const char* Extensions;
  // The content probe: one of the row's types (or a related one) or atUnknown; the
  // stream's position is kept. Rows sharing a probe are tried once.
  archive::TArcArchiveType (*Probe)(rtl::TStream& stream);
  // none: recognised, never opened (cabinets).
  std::unique_ptr<archive::TArcArchive> (*Open)(const TArcOpenRequest& request);
};

// The row of a type; none for atUnknown.
const TArcArchiveTypeRow* ArchiveTypeRow(archive::TArcArchiveType type);
// The type's name as listings show it: the tar form's name with TarAutoHandle on, the
// compressed file's without ("gzip" for a .tar.gz read as one file); "?" for atUnknown.
std::string ArchiveTypeName(archive::TArcArchiveType type, bool tarAutoHandle);
// A new archive of the type, not loaded yet; EArcUnhandledType for a type that has no
// reader.
std::unique_ptr<archive::TArcArchive> CreateArchiveOfType(archive::TArcArchiveType type,
                                                          const TArcOpenRequest& request);

// The type named by the file name's extension: the longest extension of a row that ends
// the name (".tar.gz" before ".gz"), compared upper-cased, within the last path
// component.
archive::TArcArchiveType ArchiveTypeOfExtension(const std::string& fileName);

// The extension's type confirmed by its own probe when the file exists and is not empty
// (the probe's answer stands, also atUnknown); an unknown extension is settled by
// DetectArchiveType. A missing or empty file gives the extension's type unprobed.
archive::TArcArchiveType DetermineArchiveType(const std::string& fileName);

// The first answer other than atUnknown of the rows' probes, in the table's order:
// self-extracting ZIP, ZIP, tar, gzip, bzip2, xz, zstd, cabinet. The stream's position is kept.
archive::TArcArchiveType DetectArchiveType(rtl::TStream& stream);

// The probes of the tar, gzip, bzip2, xz and zstd types (see codecs/).
archive::TArcArchiveType ProbeTar(rtl::TStream& stream);
archive::TArcArchiveType ProbeGzip(rtl::TStream& stream);
archive::TArcArchiveType ProbeBzip2(rtl::TStream& stream);
archive::TArcArchiveType ProbeXz(rtl::TStream& stream);
archive::TArcArchiveType ProbeZstd(rtl::TStream& stream);
// Cabinets are never opened (there is no cabinet reader); the system's cabinet library
// recognises them (EArcNoCabinetDll when it cannot be loaded). Without one the probe
// answers atUnknown.
archive::TArcArchiveType ProbeCabinet(rtl::TStream& stream);

}  // namespace qelvo::unzip
