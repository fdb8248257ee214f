#pragma once
// Gzip members (RFC 1952): the header with its optional fields. The members of a file are
// decoded by the gzip filter (CreateGzipFilter, codecs/decode_filter.h).
#include <cstdint>
#include <string>

#include "archive/archive_item.h"
#include "archive/extra_field.h"
#include "rtl/stream.h"

namespace qelvo::codecs {

enum TArcGzFileSystem {
  osFat, osAmiga, osVMS, osUnix, osVM_CMS, osAtariTOS, osHPFS, osMacintosh, osZSystem, osCP_M,
  osTOPS20, osNTFS, osQDOS, osAcornRISCOS, osVFAT, osMVS, osBeOS, osTandem, osTHEOS, osUnknown, osUndefined,
};

struct TArcGzHeader {
  uint8_t ID1 = 0, ID2 = 0, CompMethod = 0, Flags = 0;
  uint32_t ModTime = 0;
  uint8_t XtraFlags = 0, OS = 0;
  bool Valid() const { return ID1 == 31 && ID2 == 139 && CompMethod == 8; }
  TArcGzFileSystem FileSystem() const;
};

struct TArcGzTailRec {
  uint32_t CRC32 = 0;
  uint32_t ISize = 0;
};

class TArcGzipItem : public archive::TArcArchiveItem {
 public:
  bool IsEncrypted() const override { return (FGZHeader.Flags & 0x20) != 0; }
  uint32_t NativeFileAttributes() const override { return 0; }
  rtl::TDateTime LastModTimeAsDateTime() const override;
  uint16_t LastModFileDate() const override;
  uint16_t LastModFileTime() const override;

  TArcGzHeader FGZHeader;
  archive::TArcExtraField FExtraField;
  std::string FFileComment;
  std::string FRawFileName;
};

// Reads the member header at the stream's position; answers false (the stream left
// after the 10 fixed bytes) when the IDs or method are wrong. Strings are bounded by the
// stream; a header cut short raises EReadError.
bool LoadGzHeader(TArcGzipItem& item, rtl::TStream& stream);

}  // namespace qelvo::codecs
