/*
 * Converts between the packed MS-DOS date and time words and rtl::TDateTime. Each bit field is
 * unpacked with shifts and masks and packed back the same way.
 */
#include "archive/dos_time.h"



namespace qelvo::archive {

rtl::TDateTime DosStampToDateTime(uint16_t date, uint16_t time) {
  const int day = date & 0x1F;
  const int month = (date >> 5) & 0x0F;
  // Seven year bits hold offsets 0..127, which is 1980..2107, the range DateTimeToDosStamp
  // accepts.
  const int year = 1980 + (date >> 9);
  // Seconds are stored halved, so a field of 29 reads as 58.
  const int seconds = (time & 0x1F) * 2;
  const int minutes = (time >> 5) & 0x3F;
  const int hours = time >> 11;
  // EncodeDate/EncodeTime raise the conversion errors for out-of-range parts.
  const rtl::TDateTime d = rtl::EncodeDate(year, month, day);
  const rtl::TDateTime t = rtl::EncodeTime(hours, minutes, seconds, 0);
  return d + t;
}

rtl::TDateTime DosStampOrFirstDosDay(uint16_t date, uint16_t time) {
  rtl::TDateTime d = 0, t = 0;
  const bool valid = rtl::TryEncodeDate(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F, d) &&
                     rtl::TryEncodeTime(time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2, 0, t);
  // Both parts must encode: a valid date with an impossible time still gives the fallback, not the
  // date alone.
  return valid ? d + t : rtl::EncodeDate(1980, 1, 1);
}

TArcDosStamp DateTimeToDosStamp(rtl::TDateTime value) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  rtl::DecodeDate(value, year, month, day);
  rtl::DecodeTime(value, hour, minute, second, msec);
  if (year < 1980 || year > 2107) return {0, 0};
  const auto dosDate = static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
  // Odd seconds lose one and milliseconds are dropped, so 59.5 seconds packs as 29 and reads back
  // as 58.
  const auto dosTime = static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
  return {dosDate, dosTime};
}

}  // namespace qelvo::archive
