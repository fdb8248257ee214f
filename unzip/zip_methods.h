#pragma once
// The ZIP compression methods as one table: each row is a method number, its name for
// listings and messages, and its decoder (none for a method that is named but not
// extracted). Listing, testing and extraction all read this table, and the method field
// is used whole (16 bits): a number without a row, or with a row but no decoder, is
// refused as an unsupported method under its own number, never taken for another one.
//
// A decoder reads the item's stored bytes (already decrypted) from In and writes the
// decoded bytes to Out, which counts them, computes their CRC-32 and refuses more than
// the declared size; the checks after decoding are the caller's.
#include <cstdint>
#include <string>

#include "archive/zip_archive.h"
#include "rtl/stream.h"

namespace qelvo::unzip {

struct TArcZipMethodJob {
  const archive::TArcZipItem& Item;
  uint16_t Method;
  rtl::TStream& In;
  rtl::TStream& Out;
};

using TArcZipDecoder = void (*)(const TArcZipMethodJob& job);

struct TArcZipMethod {
  uint16_t Number;
  const char* Name;       // "Deflated", as listings show it
  TArcZipDecoder Decode;  // none: named, extraction refused
  bool Supported() const { return Decode != nullptr; }
};

// The row of a method number; none for a number the table does not know.
const TArcZipMethod* FindZipMethod(uint16_t method);
// The row's name, or "Unk:NNN" for a number without a row.
std::string ZipMethodName(uint16_t method);
// Decodes an item with its method's decoder; a method without one raises
// EArcZipInvalidMethod.
void DecodeZipMethod(const TArcZipMethodJob& job);
// "unsupported compression method 200", with the lower-cased name when the table has
// one: "unsupported compression method 96 (jpeg)".
std::string UnsupportedMethodText(uint16_t method);

}  // namespace qelvo::unzip
