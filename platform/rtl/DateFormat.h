// Dates and times to text and back under the regional settings: FormatDateTime, StrToDate, StrToDateTime and kin.
#pragma once

#include "DateTime.h"
#include "FormatSettings.h"

#include <QString>

namespace rtl {

// FormatDateTime's mask language (letters in either case):
//   c       ShortDateFormat, then LongTimeFormat unless the time is 00:00:00
//   d dd    day without / with leading zero;  ddd dddd  short / long day name
//   ddddd   ShortDateFormat;  dddddd  LongDateFormat
//   m mm    month (minute when it follows h or hh, with at most literal
//           text between: a blank or another field ends that);
//           mmm mmmm  month names
//   yy yyyy two- / four-digit year (y as yy; yyy and longer as yyyy)
//   h hh    hour (12-hour clock when the mask has an am/pm specifier)
//   n nn    minute;  s ss  second;  z zzz  millisecond
//   t tt    ShortTimeFormat, LongTimeFormat
//   am/pm a/p  12-hour markers, printed in the case they are written in;
//   ampm    TimeAMString/TimePMString
//   /       DateSeparator;  :  TimeSeparator
//   'x' "x" literal text; any other character is copied.
// An empty mask formats as "c". Names missing from the settings' lists come
// from TFormatSettings::invariant(). A mask named by another ("c" in
// ShortDateFormat) formats as nothing. Never fails; a value outside the
// valid range prints zeros.
QString FormatDateTime(const QString &mask, TDateTime value, const TFormatSettings &settings = FormatSettings());

// FormatDateTime with "ddddd" (ShortDateFormat), "c" (the time left out
// when it is 00:00:00) and "tt" (LongTimeFormat), under FormatSettings().
QString DateToStr(TDateTime value);
QString DateTimeToStr(TDateTime value);
QString TimeToStr(TDateTime value);

// The date as a text that StrToDate and StrToDateTime read back as the
// same day: DateToStr's text when they do, otherwise the day, month and
// four-digit year as numbers in ShortDateFormat's order, joined by the
// DateSeparator (a format with month names, a two-digit year outside the
// century window). What a date picker writes into its edit.
QString DateToInputStr(TDateTime value, const TFormatSettings &settings = FormatSettings());

// Text to date under the settings' ShortDateFormat order and DateSeparator:
// the day, month and year in the format's order (the year may be left out:
// the current year; a lone number is the day of the current month; one or
// two year digits: within the century window). Blanks are allowed anywhere
// and one separator at the end. An impossible date such as 31/02/2024 is an
// error, never rolled into March.
// StrToTime reads hh[:nn[:ss[.zzz]]] (the DecimalSeparator before the
// milliseconds, which are a whole number: ".5" is 5 ms) with an optional
// AM/PM (or the settings' markers) before or after; 24:00 is an error.
// StrToDateTime accepts a date, a time, or a date, a blank and a time.
// Errors raise EConvertError with the runtime's texts: "\"x\" is not a valid
// date format", "Invalid date" (numbers that are no date), "\"x\" is not a
// valid time" (StrToDateTime names the part that failed). Without settings
// they read under FormatSettings() as it is at the call.
TDateTime StrToDate(const QString &text, const TFormatSettings &settings = FormatSettings());
bool TryStrToDate(const QString &text, TDateTime &value, const TFormatSettings &settings = FormatSettings());
TDateTime StrToTime(const QString &text, const TFormatSettings &settings = FormatSettings());
bool TryStrToTime(const QString &text, TDateTime &value, const TFormatSettings &settings = FormatSettings());
TDateTime StrToDateTime(const QString &text, const TFormatSettings &settings = FormatSettings());
bool TryStrToDateTime(const QString &text, TDateTime &value, const TFormatSettings &settings = FormatSettings());

} // namespace rtl
