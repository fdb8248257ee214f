#pragma once
// Shared by the ZIP fuzz targets: every item of an opened archive through the decoders
// into nothing, to a stream and then as a test, with the password "fuzz" tried once.
// An item may fail only with the runtime's exception family.
#include "archive/zip_archive.h"
#include "rtl/exceptions.h"
#include "unzip/bit_bucket_stream.h"
#include "unzip/item_extraction.h"

namespace qelvo::fuzz {

inline void ExtractEveryZipItem(archive::TArcZipArchive& archive) {
  archive.ExtractToStreamHelper = unzip::UnzipItemToStream;
  archive.TestHelper = unzip::TestZipItem;
  archive.SetPassword("fuzz");
  archive.SetPasswordRetries(0);
  for (int i = 0; i < archive.Count(); ++i) {
    for (bool test : {false, true}) {
      try {
        unzip::TArcBitBucketStream bucket(32768);
        if (test) {
          archive.TestItemByIndex(i);
        } else {
          archive.ExtractItemByIndexToStream(i, &bucket);
        }
      } catch (const rtl::Exception&) {
      }
    }
  }
}

}  // namespace qelvo::fuzz
