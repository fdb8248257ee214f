#pragma once
// Item extraction: one ZIP item into a file, into a caller's stream, or only verified.
//
// The archive stream is positioned at the item's local header, the header is read, the
// stored bytes are bounded by a subset stream and, for an encrypted item, put behind a
// decrypting stream once a password passes the header check. The method picks the
// decoder; everything decoded passes through a counting wrapper whose CRC-32 is
// compared with the stored one. A file that fails in any way after it was created, a
// CRC mismatch included, is deleted, so that no damaged file is left behind.
//
// The three entry points are the item helpers the unzip component installs on every
// ZIP archive it opens.
#include <memory>
#include <string>

#include "archive/zip_archive.h"
#include "rtl/stream.h"

namespace qelvo::unzip {

// Writes the item to the file useName (replacing it), or creates the folder useName
// for a folder item, then applies the stored time and attributes.
void UnzipItemToFile(archive::TArcArchive* sender, archive::TArcArchiveItem* item, const std::string& useName);
// Appends the item's data to outStream (EArcBadStream when it is none).
void UnzipItemToStream(archive::TArcArchive* sender, archive::TArcArchiveItem* item, rtl::TStream* outStream);
// Checks the local header against the central one (EArcZipInvalidLFH) and decodes the
// whole item into a discarding stream, so that the CRC check runs.
void TestZipItem(archive::TArcArchive* sender, archive::TArcArchiveItem* item);

// The item's stored bytes, decrypted when the item is encrypted.
std::unique_ptr<rtl::TStream> OpenItemDataStream(archive::TArcZipArchive& archive, archive::TArcZipItem& item);

// The pieces OpenItemDataStream and TestZipItem are made of, for a reader that is not the
// archive's own stream (a worker's, unzip/item_pool.h).
struct TItemStoredData {
  std::unique_ptr<rtl::TStream> Stored;  // reads from the stream it was opened on
  uint32_t CheckValue = 0;               // the traditional encryption header's
};
// Reads the local header at stream's position (standing at the item's local header) and
// bounds the stored bytes after it.
// The local name must be the central one (in any of the archive's name encodings).
TItemStoredData OpenStoredData(archive::TArcZipItem& item, rtl::TStream& stream, const archive::TArcCodePages& pages);
// What no password or decoder of ours can read is refused: a version needed to extract of
// 64 or more (EArcZipVersion), PKWARE strong encryption (EArcZipStrongEncryption).
void CheckItemReadable(archive::TArcZipItem& item);
// A ZIP item whose Unix mode marks a symbolic link: its data is the link's target.
bool IsLinkItem(archive::TArcZipItem& item);
// Whether reading the item needs a password (traditional or WinZip AES).
bool NeedsPassword(archive::TArcZipItem& item);
// The decryption layer once password passes its check (it takes data over); none when
// it fails (data stays).
std::unique_ptr<rtl::TStream> TryPassword(archive::TArcZipItem& item, std::unique_ptr<rtl::TStream>& data,
                                          uint32_t checkValue, const rtl::ByteString& password);
// TestZipItem's comparison of the local header at stream's position with the central one
// (EArcZipInvalidLFH).
void CheckLocalHeader(archive::TArcZipItem& item, rtl::TStream& stream, const archive::TArcCodePages& pages);
// A CRC mismatch found while testing or writing to a stream: reported through the
// archive's item-failure events, or raised as EArcZipBadCRC without any.
void ReportBadCrc(archive::TArcZipArchive& archive, archive::TArcZipItem& item);
// The decryption layer over an item's stored bytes (data, standing at the first stored
// byte): traditional or WinZip AES, once a password passes its check (the archive's
// password, then OnNeedPassword, up to PasswordRetries); data itself when the item is
// not encrypted. checkValue is the traditional header's (see DecryptCheckValue).
std::unique_ptr<rtl::TStream> WrapDecryption(archive::TArcZipArchive& archive, archive::TArcZipItem& item,
                                             std::unique_ptr<rtl::TStream> data, uint32_t checkValue);

// Decodes inStream into outStream and answers whether the CRC-32 matched. An empty item
// writes nothing and always matches. Over an AES stream the authentication code is
// checked too (EArcZipCorruptedData), and it alone for AE-2 items.
bool DecodeItemData(archive::TArcZipArchive& archive, archive::TArcZipItem& item, rtl::TStream& inStream,
                    rtl::TStream& outStream);
// The same with the item's progress going to progress instead of the archive's OnProgress.
bool DecodeItemData(archive::TArcZipItem& item, rtl::TStream& inStream, rtl::TStream& outStream,
                    const archive::TArcProgressEvent& progress);
// DecodeItemData, then a mismatch is reported through the archive's item-failure
// events (ptExtract, ecArchive, 19) or, without any, raised as EArcZipBadCRC.
void DecompressItemData(archive::TArcZipArchive& archive, archive::TArcZipItem& item, rtl::TStream& inStream,
                        rtl::TStream& outStream);

// Password plumbing of OpenItemDataStream. RequestPassword asks the archive's
// OnNeedPassword: a non-empty answer becomes the password, an empty one sets abort.
void RequestPassword(archive::TArcZipArchive& archive, bool& abort);
// Asks once when the archive has no password (counting a try); still none raises
// EArcZipInvalidPassword.
void EnsurePassword(archive::TArcZipArchive& archive, int& tries, bool& abort);

}  // namespace qelvo::unzip
