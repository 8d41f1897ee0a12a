// The regional formats taken from a Qt locale, its patterns turned into the runtime's masks; the process-wide instance.
#include "FormatSettings.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace rtl {

namespace {

// Length of the quoted text starting at 'at', quotes included; Qt writes a
// quote inside quoted text as two quotes, which the runtime reads as two
// quoted pieces with the same result.
qsizetype quotedLength(const QString &pattern, qsizetype at)
{
    const qsizetype close = pattern.indexOf(u'\'', at + 1);
    return close < 0 ? pattern.size() - at : close - at + 1;
}

// Turns a Qt date or time pattern into the runtime's mask language. Qt's
// "M" is the month and "m" the minute; the runtime writes "m" and "n". The
// locale's separators become the runtime's "/" and ":" placeholders, which
// it replaces by the regional separators when formatting. Qt's time zone
// ("t") has no counterpart and is dropped with the brackets around it.
QString maskFromQtPattern(const QString &pattern, QChar dateSeparator, QChar timeSeparator)
{
    QString mask;
    mask.reserve(pattern.size());
    bool droppedZone = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            const qsizetype length = quotedLength(pattern, i);
            mask += QStringView(pattern).mid(i, length);
            i += length - 1;
            continue;
        }
        if (c == dateSeparator) {
            mask += u'/';
            continue;
        }
        if (c == timeSeparator) {
            mask += u':';
            continue;
        }
        switch (c.unicode()) {
        case u'M':
            mask += u'm';
            break;
        case u'm':
            mask += u'n';
            break;
        case u'H':
            mask += u'h';
            break;
        case u'A':
        case u'a':
            // "AP", "ap", "A" and "a" are all one am/pm field.
            if (i + 1 < pattern.size() && (pattern.at(i + 1) == u'P' || pattern.at(i + 1) == u'p'))
                ++i;
            mask += u"ampm"_s;
            break;
        case u't':
            droppedZone = true;
            break;
        default:
            mask += c;
            break;
        }
    }
    if (droppedZone) {
        mask.remove(u"()"_s);
        mask = mask.simplified();
    }
    return mask;
}

// The first character of a pattern that is not a field letter, quoted text,
// a blank or an invisible direction mark: the separator the locale writes
// between the parts.
QChar separatorOf(const QString &pattern, QChar fallback)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            i += quotedLength(pattern, i) - 1;
            continue;
        }
        if (!c.isLetter() && !c.isSpace() && c.category() != QChar::Other_Format)
            return c;
    }
    return fallback;
}

// A short date of numbers only: the day, the month and the year each once,
// no month or day names (quoted text aside), as StrToDate reads them.
bool isNumericDate(const QString &pattern)
{
    QString fields;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            i += quotedLength(pattern, i);
            continue;
        }
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern.at(i + run) == c)
            ++run;
        if (c == u'd' || c == u'M') {
            if (run > 2)
                return false;
            fields += c;
        } else if (c == u'y') {
            fields += c;
        }
        i += run;
    }
    return fields.size() == 3 && fields.contains(u'd') && fields.contains(u'M') && fields.contains(u'y');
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
    s.LongMonthNames = QStringList{u"January"_s,   u"February"_s, u"March"_s,    u"April"_s,
                                   u"May"_s,       u"June"_s,     u"July"_s,     u"August"_s,
                                   u"September"_s, u"October"_s,  u"November"_s, u"December"_s};
    s.ShortDayNames = QStringList{u"Sun"_s, u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s, u"Fri"_s, u"Sat"_s};
    s.LongDayNames = QStringList{u"Sunday"_s,   u"Monday"_s, u"Tuesday"_s, u"Wednesday"_s,
                                 u"Thursday"_s, u"Friday"_s, u"Saturday"_s};
    s.LongDateFormat = u"dddd, mmmm d, yyyy"_s;
    return s;
}

TFormatSettings TFormatSettings::fromLocale(const QLocale &locale)
{
    TFormatSettings s = invariant();
    // C and POSIX (a fresh machine, xvfb-run) name no region: their short
    // date carries a month name, which StrToDate does not read.
    if (locale.language() == QLocale::C)
        return s;
    const QString datePattern = locale.dateFormat(QLocale::ShortFormat);
    const QString timePattern = locale.timeFormat(QLocale::ShortFormat);
    s.DateSeparator = separatorOf(datePattern, u'/');
    s.TimeSeparator = separatorOf(timePattern, u':');
    s.DecimalSeparator = locale.decimalPoint().isEmpty() ? QChar(u'.') : locale.decimalPoint().front();
    s.ThousandSeparator = locale.groupSeparator().isEmpty() ? QChar(u',') : locale.groupSeparator().front();
    if (isNumericDate(datePattern)) {
        QString shortDate = maskFromQtPattern(datePattern, s.DateSeparator, QChar());
        // Qt's short formats give two-digit years; the runtime's short date
        // mask normally carries the whole year.
        if (!shortDate.contains(u"yyyy"_s))
            shortDate.replace(u"yy"_s, u"yyyy"_s);
        s.ShortDateFormat = shortDate;
    } else {
        s.DateSeparator = invariant().DateSeparator;
    }
    // Long dates keep their punctuation as literal text.
    s.LongDateFormat = maskFromQtPattern(locale.dateFormat(QLocale::LongFormat), QChar(), QChar());
    s.ShortTimeFormat = maskFromQtPattern(timePattern, QChar(), s.TimeSeparator);
    s.LongTimeFormat = maskFromQtPattern(locale.timeFormat(QLocale::LongFormat), QChar(), s.TimeSeparator);
    s.TimeAMString = locale.amText();
    s.TimePMString = locale.pmText();
    for (int m = 1; m <= 12; ++m) {
        s.ShortMonthNames[m - 1] = locale.monthName(m, QLocale::ShortFormat);
        s.LongMonthNames[m - 1] = locale.monthName(m, QLocale::LongFormat);
    }
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d; // Qt counts from Monday = 1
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
