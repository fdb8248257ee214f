/*
 * Implements the unzip tests' shared helpers: path and CRC conversions, a gtest printer for
 * TItemFailure, a tar checksum sealer, a probe that reports why ZIP bytes fail to open, two
 * extraction runs on TArcUnZipper and a check of an extracted tree against the archive's items.
 * The extraction runs record failures through an OnProcessItemFailure handler that appends to a
 * vector the caller owns, so that vector must outlive the run.
 */
#include "tests/unzip/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <stdexcept>

#include "archive/crc32.h"
#include "archive/errors.h"
#include "archive/zip_archive.h"
#include "platform/path_map.h"
#include "rtl/stream.h"
#include "unzip/unzipper.h"

namespace qelvo::unzip::test {

std::string Win(const fs::path& native) { return platform::FromNativePath(native.string()); }

uint32_t Crc32(const std::string& data) { return archive::Crc32OfBytes(data); }

// Lets gtest print failure vectors element by element when an EXPECT_EQ on them fails.
std::ostream& operator<<(std::ostream& os, const TItemFailure& f) {
  return os << "{" << f.Name << ", pt " << f.ProcessType << ", class " << f.ErrorClass << ", code " << f.ErrorCode
            << "}";
}

// The checksum is the sum of every header byte with its own 8-byte field at offset 148 counted as
// spaces, so the field is blanked first; the sum goes in as six octal digits plus the NUL snprintf
// adds, and the eighth byte stays a space. A 512-byte block sums to at most 130560, octal 377000,
// which fits six digits.
void SealTarHeader(std::string& header) {
  header.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char ch : header) sum += ch;
  char field[16];
  std::snprintf(field, sizeof field, "%06o", sum);
  header.replace(148, 7, std::string(field, 7));
}

// Only EArcException is caught here; any other exception from Load reaches the caller.
int32_t ZipOpeningFailure(const std::string& bytes, std::string& words) {
  rtl::TMemoryStream stream;
  stream.WriteString(bytes);
  archive::TArcZipArchive zip(&stream, "t.zip");
  try {
    zip.Load();
  } catch (const archive::EArcException& e) {
    words = e.what();
    return e.ErrorCode;
  }
  return 0;
}

void ExtractAsInstaller(const std::string& zipFile, const std::string& baseDirectory,
                        std::vector<TItemFailure>* failures, const std::string& password) {
  auto unzipper = std::make_unique<TArcUnZipper>(nullptr);
  if (failures != nullptr) {
    unzipper->OnProcessItemFailure = [failures](TArcBaseBrowser*, archive::TArcArchiveItem* item,
                                                archive::TArcProcessType type, archive::TArcErrorClass cls,
                                                int32_t code) { failures->push_back({item->FileName(), type, cls, code}); };
  }
  // An empty password is not passed on, so the component keeps its own default.
  if (!password.empty()) unzipper->SetPassword(password);
  unzipper->SetExtractOptions({archive::eoCreateDirs, archive::eoRestorePath});
  unzipper->SetFileName(zipFile);
  unzipper->SetBaseDirectory(baseDirectory);
  unzipper->ExtractFiles("*.*");
  unzipper.reset();
}

void ExtractWithPassword(const std::string& zipFile, const std::string& baseDirectory, const std::string& password,
                         TPasswordAnswers& answers, std::vector<TItemFailure>& failures) {
  TArcUnZipper unzipper;
  unzipper.OnProcessItemFailure = [&failures](TArcBaseBrowser*, archive::TArcArchiveItem* item,
                                              archive::TArcProcessType type, archive::TArcErrorClass cls,
                                              int32_t code) {
    failures.push_back({item->FileName(), type, cls, code});
  };
  if (answers.WithHandler || !answers.Replies.empty()) {
    unzipper.OnNeedPassword = [&answers](TArcBaseBrowser*, rtl::ByteString& newPassword) {
      const std::vector<std::string>& replies = answers.Replies;
      if (!replies.empty())
        newPassword = replies[std::min<size_t>(static_cast<size_t>(answers.Requests), replies.size() - 1)];
      ++answers.Requests;
    };
  }
  // At -1 the call is skipped and the component's own retry count stands.
  if (answers.Retries >= 0) unzipper.SetPasswordRetries(static_cast<uint8_t>(answers.Retries));
  unzipper.SetPassword(password);
  unzipper.SetExtractOptions({archive::eoCreateDirs, archive::eoRestorePath});
  unzipper.SetFileName(zipFile);
  unzipper.SetBaseDirectory(baseDirectory);
  unzipper.ExtractFiles("*.*");
}

void ExpectTreeMatchesItems(const std::string& zipFile, const fs::path& base, int* filesChecked) {
  TArcUnZipper unzipper;
  unzipper.SetFileName(zipFile);
  int files = 0;
  for (int i = 0; i < unzipper.Count(); ++i) {
    archive::TArcArchiveItem* item = unzipper.Items(i);
    std::string rel = item->FileName();
    for (char& c : rel)
      if (c == '\\') c = '/';
    const fs::path target = base / Utf8Path(rel);
    if (item->IsDirectory()) {
      EXPECT_TRUE(fs::is_directory(target)) << rel;
      continue;
    }
    // ASSERT leaves the function at the first missing file, so filesChecked is not written in that
    // case.
    ASSERT_TRUE(fs::is_regular_file(target)) << rel;
    const std::string data = ReadFile(target);
    EXPECT_EQ(static_cast<int64_t>(data.size()), item->UncompressedSize()) << rel;
    EXPECT_EQ(Crc32(data), item->CRC32()) << rel;
    ++files;
  }
  if (filesChecked) *filesChecked = files;
}

}  // namespace qelvo::unzip::test
