// TFormatSettings, the user's regional formats, and the process-wide instance that formatting reads by default.
#pragma once

#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace rtl {

// The user's regional formats, as the runtime's formatting and conversion
// functions read them. The date and time masks use the FormatDateTime
// language ("dd/mm/yyyy", "hh:nn").
struct TFormatSettings
{
    QChar DateSeparator = u'/';
    QChar TimeSeparator = u':';
    QChar DecimalSeparator = u'.';
    QChar ThousandSeparator = u',';
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, d' de 'mmmm' de 'yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    // Index 0 is January / Sunday.
    QStringList ShortMonthNames;
    QStringList LongMonthNames;
    QStringList ShortDayNames;
    QStringList LongDayNames;
    // Years of two digits are read within 50 years of now (the runtime's
    // TwoDigitYearCenturyWindow); 0 reads them in the current century.
    int TwoDigitYearCenturyWindow = 50;

    // English month and day names, the rest as the defaults above.
    static TFormatSettings invariant();
    // The formats of a Qt locale (separators, date order, names). The C
    // locale (C, C.UTF-8, POSIX) gives invariant(); a locale whose short
    // date is not all numbers keeps the default "dd/mm/yyyy" with "/".
    static TFormatSettings fromLocale(const QLocale &locale);
};

// The process-wide settings that the runtime functions use when none are
// passed. Taken from the user's locale on first use; set them to pin a
// format (tests, or a user choice). Not synchronised: set them before other
// threads format.
const TFormatSettings &FormatSettings();
void SetFormatSettings(const TFormatSettings &settings);

} // namespace rtl
