#pragma once

#include "DateTime.h"
#include "FormatSettings.h"

#include <QString>

namespace rtl {

// FormatDateTime's mask language (letters in either case):
//   c       ShortDateFormat, then LongTimeFormat unless the time is 00:00:00
//   d dd    day without / with leading zero;  ddd dddd  short / long day name
//   ddddd   ShortDateFormat;  dddddd  LongDateFormat
//   m mm    month (minute when it follows h or hh);  mmm mmmm  month names
//   yy yyyy two- / four-digit year (y, yyy as the runtime reads them)
//   h hh    hour (12-hour clock when an am/pm specifier follows)
//   n nn    minute;  s ss  second;  z zzz  millisecond
//   t tt    ShortTimeFormat, LongTimeFormat
//   am/pm a/p ampm  12-hour markers (ampm = TimeAMString/TimePMString)
//   /       DateSeparator;  :  TimeSeparator
//   'x' "x" literal text; any other character is copied.
// An empty mask formats as "c".
QString FormatDateTime(const QString &mask, TDateTime value);
QString FormatDateTime(const QString &mask, TDateTime value, const TFormatSettings &settings);

// ShortDateFormat / "c" forms.
QString DateToStr(TDateTime value);
QString DateTimeToStr(TDateTime value);
QString TimeToStr(TDateTime value);

// Text to date under the settings' ShortDateFormat order and DateSeparator:
// the day, month and year in the format's order (the year may be left out:
// the current year; two digits: within the century window). An impossible
// date such as 31/02/2024 is an error, never rolled into March.
// StrToDateTime accepts a date, a time, or a date followed by a time
// (hh:nn[:ss[.zzz]] with an optional AM/PM).
// Errors raise EConvertError ("'x' is not a valid date", "... valid time",
// "... valid date and time").
TDateTime StrToDate(const QString &text);
TDateTime StrToDate(const QString &text, const TFormatSettings &settings);
bool TryStrToDate(const QString &text, TDateTime &value);
bool TryStrToDate(const QString &text, TDateTime &value, const TFormatSettings &settings);
TDateTime StrToTime(const QString &text);
TDateTime StrToTime(const QString &text, const TFormatSettings &settings);
bool TryStrToTime(const QString &text, TDateTime &value);
bool TryStrToTime(const QString &text, TDateTime &value, const TFormatSettings &settings);
TDateTime StrToDateTime(const QString &text);
TDateTime StrToDateTime(const QString &text, const TFormatSettings &settings);
bool TryStrToDateTime(const QString &text, TDateTime &value);
bool TryStrToDateTime(const QString &text, TDateTime &value, const TFormatSettings &settings);

} // namespace rtl
