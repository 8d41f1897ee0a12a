// FormatDateTime's mask language and the date and time to text functions.
#include "DateFormat.h"
#include "DateTime_p.h"

#include "DateFormat_p.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace rtl {

using detail::asciiUpper;
using detail::quotedLength;

namespace {

// "c", "ddddd", "t" ... format another mask; the runtime stops after one
// level so that a mask naming itself cannot recurse for ever.
constexpr int kMaxMaskNesting = 2;

// A word that would run past the end of the text does not match, which also keeps the indexes
// below in range.
bool startsWithNoCase(QStringView text, qsizetype at, QStringView word)
{
    if (at + word.size() > text.size())
        return false;
    for (qsizetype k = 0; k < word.size(); ++k) {
        if (asciiUpper(text.at(at + k)) != asciiUpper(word.at(k)))
            return false;
    }
    return true;
}

// The first two print letters taken from the mask itself; AmPm prints the strings of the settings.
enum class AmPmKind { None, AmSlashPm, ASlashP, AmPm };

AmPmKind amPmAt(QStringView mask, qsizetype at)
{
    if (startsWithNoCase(mask, at, u"am/pm"))
        return AmPmKind::AmSlashPm;
    if (startsWithNoCase(mask, at, u"a/p"))
        return AmPmKind::ASlashP;
    if (startsWithNoCase(mask, at, u"ampm"))
        return AmPmKind::AmPm;
    return AmPmKind::None;
}

// Any am/pm specifier outside quotes turns every hour of the mask into the
// 12-hour clock, also an "h" written before it.
bool usesTwelveHourClock(QStringView mask)
{
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        // Quoted text is jumped over, so an "a/p" within quotes leaves the hours on the 24-hour
        // clock. The minus one makes up for the loop's own step.
        if (c == u'\'' || c == u'"')
            i += quotedLength(mask, i) - 1;
        else if (asciiUpper(c) == u'A' && amPmAt(mask, i) != AmPmKind::None)
            return true;
    }
    return false;
}

const TFormatSettings &invariantSettings()
{
    static const TFormatSettings settings = TFormatSettings::invariant();
    return settings;
}

// Names missing from the settings' list are taken from the fallback, place by place, so a short
// list still works. An index outside both gives an empty text.
QString nameAt(const QStringList &names, const QStringList &fallback, int index)
{
    if (index >= 0 && index < names.size())
        return names.at(index);
    if (index >= 0 && index < fallback.size())
        return fallback.at(index);
    return QString();
}

// Pads but never cuts: 7 at width 2 gives 07, and 123 at width 2 stays 123.
QString padded(int value, int width)
{
    return QString::number(value).rightJustified(width, u'0');
}

// Serves one call: the value is split once on construction, and run() adds to m_out without
// clearing it. format() walks the mask and calls itself for the specifiers that stand for another
// mask, whose output lands in the same string.
class DateTimeFormatter
{
public:
    DateTimeFormatter(TDateTime value, const TFormatSettings &settings)
        : m_settings(settings)
        , m_parts(detail::splitDateTime(value))
        , m_dayOfWeek(DayOfWeek(value))
    {
    }

    QString run(QStringView mask)
    {
        format(mask.isEmpty() ? QStringView(u"c") : mask, 0);
        return m_out;
    }

private:
    // "c" leaves the time out when it shows no second; milliseconds alone
    // do not count.
    bool hasTime() const { return m_parts.hour != 0 || m_parts.minute != 0 || m_parts.second != 0; }

    void format(QStringView mask, int depth)
    {
        // The caller's mask runs at depth 0 and the masks it names at depth 1. A specifier there
        // that names yet another mask prints nothing.
        if (depth >= kMaxMaskNesting)
            return;
        // Worked out for each mask apart: an am/pm inside LongTimeFormat does not change the hours
        // of the mask that called for it.
        const bool twelveHour = usesTwelveHourClock(mask);
        // "m" right after an hour is the minute. Any other field or a blank
        // ends that; separators and literal text do not.
        bool afterHour = false;
        qsizetype i = 0;
        while (i < mask.size()) {
            const QChar c = mask.at(i);
            const char16_t token = asciiUpper(c);
            if (c == u'\'' || c == u'"') {
                const qsizetype close = mask.indexOf(c, i + 1);
                // Without a closing quote, the rest of the mask is literal text. Quoted text
                // leaves afterHour alone, so the mm in hh'h'mm is still the minute.
                const qsizetype stop = close < 0 ? mask.size() : close;
                m_out += mask.mid(i + 1, stop - i - 1);
                i = close < 0 ? mask.size() : close + 1;
                continue;
            }
            qsizetype count = 1;
            // A run counts letters of either case together, so Yyyy is a run of four.
            while (i + count < mask.size() && asciiUpper(mask.at(i + count)) == token)
                ++count;
            switch (token) {
            case u'Y':
                // One or two letters give the last two digits, 2024 as 24; three or more give
                // four.
                m_out += count <= 2 ? padded(m_parts.year % 100, 2) : padded(m_parts.year, 4);
                afterHour = false;
                break;
            case u'M':
                // hh:mm prints the minute, but in hh mm the blank has ended the hour and mm is the
                // month. The flag is cleared after use, so a second mm in hh:mm:mm is the month as
                // well.
                if (afterHour)
                    m_out += padded(m_parts.minute, count == 1 ? 1 : 2);
                else
                    appendMonth(count);
                afterHour = false;
                break;
            case u'D':
                appendDay(count, depth);
                afterHour = false;
                break;
            case u'H': {
                int hour = m_parts.hour;
                if (twelveHour) {
                    // On the 12-hour clock 13 becomes 1, while 0 and 12 both show as 12.
                    hour %= 12;
                    if (hour == 0)
                        hour = 12;
                }
                m_out += padded(hour, count == 1 ? 1 : 2);
                afterHour = true;
                break;
            }
            case u'N':
                m_out += padded(m_parts.minute, count == 1 ? 1 : 2);
                afterHour = false;
                break;
            case u'S':
                m_out += padded(m_parts.second, count == 1 ? 1 : 2);
                afterHour = false;
                break;
            case u'Z':
                // Five milliseconds print as 5 with one letter and as 005 with two or more.
                m_out += padded(m_parts.msec, count == 1 ? 1 : 3);
                afterHour = false;
                break;
            case u'T':
                format(count == 1 ? m_settings.ShortTimeFormat : m_settings.LongTimeFormat, depth + 1);
                afterHour = false;
                break;
            case u'C':
                format(m_settings.ShortDateFormat, depth + 1);
                // At midnight the date stands alone, without a trailing blank.
                if (hasTime()) {
                    m_out += u' ';
                    format(m_settings.LongTimeFormat, depth + 1);
                }
                afterHour = false;
                break;
            case u'A':
                // The run of a's is not the length of the specifier: am/pm uses up five
                // characters, so the count comes from appendAmPm.
                count = appendAmPm(mask, i);
                break;
            case u'/':
                m_out += m_settings.DateSeparator;
                // Separators and literal characters are taken one at a time, so two slashes print
                // the separator twice although they were counted as one run.
                count = 1;
                break;
            case u':':
                m_out += m_settings.TimeSeparator;
                count = 1;
                break;
            default:
                if (c == u' ')
                    afterHour = false;
                m_out += c;
                count = 1;
                break;
            }
            i += count;
        }
    }

    void appendMonth(qsizetype count)
    {
        const int index = m_parts.month - 1;
        switch (count) {
        case 1:
            m_out += QString::number(m_parts.month);
            break;
        case 2:
            m_out += padded(m_parts.month, 2);
            break;
        case 3:
            m_out += nameAt(m_settings.ShortMonthNames, invariantSettings().ShortMonthNames, index);
            break;
        default:
            m_out += nameAt(m_settings.LongMonthNames, invariantSettings().LongMonthNames, index);
            break;
        }
    }

    // Up to four letters give the day's number or name. Five stand for the whole short date and
    // six or more for the long one, formatted one level deeper, so a ddddd inside ShortDateFormat
    // itself prints nothing.
    void appendDay(qsizetype count, int depth)
    {
        const int index = m_dayOfWeek - 1;
        switch (count) {
        case 1:
            m_out += QString::number(m_parts.day);
            break;
        case 2:
            m_out += padded(m_parts.day, 2);
            break;
        case 3:
            m_out += nameAt(m_settings.ShortDayNames, invariantSettings().ShortDayNames, index);
            break;
        case 4:
            m_out += nameAt(m_settings.LongDayNames, invariantSettings().LongDayNames, index);
            break;
        case 5:
            format(m_settings.ShortDateFormat, depth + 1);
            break;
        default:
            format(m_settings.LongDateFormat, depth + 1);
            break;
        }
    }

    // Returns the characters of the mask used up. "am/pm" and "a/p" print
    // the half of the specifier that applies, in the case it is written in.
    qsizetype appendAmPm(QStringView mask, qsizetype at)
    {
        // Noon counts as pm and midnight as am.
        const bool pm = m_parts.hour >= 12;
        switch (amPmAt(mask, at)) {
        case AmPmKind::AmSlashPm:
            // The pm half starts three characters after the am half, so AM/PM prints PM in the
            // afternoon and am/pm prints pm.
            m_out += mask.mid(pm ? at + 3 : at, 2);
            return 5;
        case AmPmKind::ASlashP:
            m_out += mask.at(pm ? at + 2 : at);
            return 3;
        case AmPmKind::AmPm:
            m_out += pm ? m_settings.TimePMString : m_settings.TimeAMString;
            return 4;
        case AmPmKind::None:
            break;
        }
        // An a that begins no specifier is printed as it is, one at a time, so the next character
        // is examined afresh.
        m_out += mask.at(at);
        return 1;
    }

    // A reference: the settings must outlive the formatter, which holds in FormatDateTime because
    // the formatter is gone when the call returns.
    const TFormatSettings &m_settings;
    const detail::DateTimeParts m_parts;
    const int m_dayOfWeek;
    QString m_out;
};

} // namespace

QString FormatDateTime(const QString &mask, TDateTime value, const TFormatSettings &settings)
{
    return DateTimeFormatter(value, settings).run(mask);
}

QString DateToStr(TDateTime value)
{
    // Five d's stand for ShortDateFormat.
    return FormatDateTime(u"ddddd"_s, value);
}

QString DateTimeToStr(TDateTime value)
{
    return FormatDateTime(u"c"_s, value);
}

QString TimeToStr(TDateTime value)
{
    // Two t's stand for LongTimeFormat; a single one would give the short time.
    return FormatDateTime(u"tt"_s, value);
}

} // namespace rtl
