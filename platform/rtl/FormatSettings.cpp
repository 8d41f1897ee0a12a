#include "FormatSettings.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace rtl {

namespace {

// Turns a Qt date or time pattern into the runtime's mask language. Qt's
// "M" is the month and "m" the minute; the runtime writes "m" and "n".
QString maskFromQtPattern(const QString &pattern)
{
    QString mask;
    mask.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            // Quoted text is copied with its quotes; the two languages agree.
            const qsizetype end = pattern.indexOf(u'\'', i + 1);
            const qsizetype last = end < 0 ? pattern.size() - 1 : end;
            mask += pattern.mid(i, last - i + 1);
            i = last;
            continue;
        }
        switch (c.unicode()) {
        case u'M': mask += u'm'; break;
        case u'm': mask += u'n'; break;
        case u'H': mask += u'h'; break;
        case u'A':
        case u'a': mask += u"ampm"_s; break;
        case u'z': mask += u'z'; break;
        default: mask += c; break;
        }
    }
    return mask;
}

// The first character of a pattern that is not a field letter: the
// separator the locale writes between the parts.
QChar separatorOf(const QString &pattern, QChar fallback)
{
    for (const QChar c : pattern) {
        if (!c.isLetter() && c != u'\'' && c != u' ')
            return c;
    }
    return fallback;
}

std::optional<TFormatSettings> &current()
{
    static std::optional<TFormatSettings> settings;
    return settings;
}

} // namespace

TFormatSettings TFormatSettings::invariant()
{
    TFormatSettings s;
    s.ShortMonthNames = QStringList{u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s,
                                    u"Jul"_s, u"Aug"_s, u"Sep"_s, u"Oct"_s, u"Nov"_s, u"Dec"_s};
    s.LongMonthNames = QStringList{u"January"_s, u"February"_s, u"March"_s,     u"April"_s,
                                   u"May"_s,     u"June"_s,     u"July"_s,      u"August"_s,
                                   u"September"_s, u"October"_s, u"November"_s, u"December"_s};
    s.ShortDayNames = QStringList{u"Sun"_s, u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s, u"Fri"_s, u"Sat"_s};
    s.LongDayNames = QStringList{u"Sunday"_s,   u"Monday"_s, u"Tuesday"_s, u"Wednesday"_s,
                                 u"Thursday"_s, u"Friday"_s, u"Saturday"_s};
    s.LongDateFormat = u"dddd, mmmm d, yyyy"_s;
    return s;
}

TFormatSettings TFormatSettings::fromLocale(const QLocale &locale)
{
    TFormatSettings s = invariant();
    const QString datePattern = locale.dateFormat(QLocale::ShortFormat);
    const QString timePattern = locale.timeFormat(QLocale::ShortFormat);
    s.DateSeparator = separatorOf(datePattern, u'/');
    s.TimeSeparator = separatorOf(timePattern, u':');
    s.DecimalSeparator = locale.decimalPoint().isEmpty() ? QChar(u'.') : locale.decimalPoint().front();
    s.ThousandSeparator = locale.groupSeparator().isEmpty() ? QChar(u',') : locale.groupSeparator().front();
    // The runtime writes separators as "/" and ":" in its masks and puts the
    // regional ones in when formatting.
    QString shortDate = maskFromQtPattern(datePattern);
    shortDate.replace(s.DateSeparator, u'/');
    // Qt's short formats give two-digit years; the runtime's short date mask
    // normally carries the whole year.
    if (!shortDate.contains(u"yyyy"_s))
        shortDate.replace(u"yy"_s, u"yyyy"_s);
    s.ShortDateFormat = shortDate;
    s.LongDateFormat = maskFromQtPattern(locale.dateFormat(QLocale::LongFormat));
    QString shortTime = maskFromQtPattern(timePattern);
    shortTime.replace(s.TimeSeparator, u':');
    s.ShortTimeFormat = shortTime;
    QString longTime = maskFromQtPattern(locale.timeFormat(QLocale::LongFormat));
    longTime.replace(s.TimeSeparator, u':');
    // Qt's long time format carries the time zone ("t"), which the runtime's
    // "t" would read as the short time format.
    longTime.remove(u" t"_s);
    s.LongTimeFormat = longTime;
    s.TimeAMString = locale.amText();
    s.TimePMString = locale.pmText();
    for (int m = 1; m <= 12; ++m) {
        s.ShortMonthNames[m - 1] = locale.monthName(m, QLocale::ShortFormat);
        s.LongMonthNames[m - 1] = locale.monthName(m, QLocale::LongFormat);
    }
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d;  // Qt counts from Monday = 1
        s.ShortDayNames[d] = locale.dayName(qtDay, QLocale::ShortFormat);
        s.LongDayNames[d] = locale.dayName(qtDay, QLocale::LongFormat);
    }
    return s;
}

const TFormatSettings &FormatSettings()
{
    auto &settings = current();
    if (!settings)
        settings = TFormatSettings::fromLocale(QLocale::system());
    return *settings;
}

void SetFormatSettings(const TFormatSettings &settings)
{
    current() = settings;
}

} // namespace rtl
