// Text to date and time under the regional settings (StrToDate, StrToTime, StrToDateTime) and DateToInputStr.
#include "DateFormat.h"
#include "DateFormat_p.h"
#include "DateTime_p.h"

#include "Exceptions.h"
#include "Strings.h"

#include <QDate>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

using namespace Qt::StringLiterals;

namespace rtl {

using detail::asciiUpper;
using detail::quotedLength;

namespace {

// The runtime's texts, word for word.
QString invalidDateFormatMessage(const QString &text)
{
    return u"\""_s + text + u"\" is not a valid date format"_s;
}

QString invalidDateMessage()
{
    return u"Invalid date"_s;
}

QString invalidTimeMessage(const QString &text)
{
    return u"\""_s + text + u"\" is not a valid time"_s;
}

// Blanks and control characters are one class here, everything up to U+0020. A no-break space
// (U+00A0) lies above that limit, so it does not divide a date from a time.
bool isBlankOrControl(QChar c)
{
    return c.unicode() <= u' ';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Big enough to fail every range check, small enough never to overflow.
constexpr std::uint32_t kNumberCap = 1000000;

std::uint32_t appendDigit(std::uint32_t value, QChar digit)
{
    // The cap is applied after each digit. From 1000000 the next step computes at most 10000009,
    // which fits in 32 bits, so a long run of digits stays at the cap instead of wrapping round to
    // a small number that looks valid.
    return std::min<std::uint32_t>(value * 10 + (digit.unicode() - u'0'), kNumberCap);
}

// Format means the text does not have the shape of a date; Range means its numbers were read but
// name no date. dateFailure gives each its own message.
enum class DateError { None, Format, Range };

enum class DatePart { Day, Month, Year };

// The order of the day, month and year in the short date format; one that
// lacks a part gets it in day-month-year order.
std::array<DatePart, 3> dateOrder(const QString &shortDateFormat)
{
    std::array<DatePart, 3> order{};
    // The array starts out filled with DatePart::Day, so only the first `found` entries count as
    // present. A search over the whole array would find Day before it was added.
    std::size_t found = 0;
    auto add = [&](DatePart part) {
        if (std::find(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(found), part)
            == order.begin() + static_cast<std::ptrdiff_t>(found))
            order[found++] = part;
    };
    // Only the first letter of each run matters: "yyyy-mm-dd" adds Year, Month, Day, and the
    // repeats are dropped by add. The loop ends as soon as all three parts are known.
    const QStringView mask(shortDateFormat);
    for (qsizetype i = 0; i < mask.size() && found < 3; ++i) {
        const QChar c = mask.at(i);
        if (c == u'\'' || c == u'"') {
            // Letters inside quotes are literal text and must not count as parts. The minus one
            // leaves the last quoted unit to the loop's own increment.
            i += quotedLength(mask, i) - 1;
            continue;
        }
        switch (asciiUpper(c)) {
        case u'D':
            add(DatePart::Day);
            break;
        case u'M':
            add(DatePart::Month);
            break;
        case u'Y':
            add(DatePart::Year);
            break;
        default:
            break;
        }
    }
    // A format such as "m/yy" has given Month and Year by now, so Day is added last. The result is
    // thus a permutation of the three parts, which parseDate needs in order to set both day and
    // month.
    for (const DatePart part : {DatePart::Day, DatePart::Month, DatePart::Year})
        add(part);
    return order;
}

// Puts a two-digit year into the hundred years that begin `window` years before the current one.
// With 2024 and a window of 50 the base is 1974: 80 becomes 1980, while 30 becomes 1930, lies
// before the base and moves on to 2030. With a window of 0 the year stays in the current century.
int expandTwoDigitYear(int year, int currentYear, int window)
{
    const int base = currentYear - window;
    year += base / 100 * 100;
    if (window > 0 && year < base)
        year += 100;
    return year;
}

// One to three numbers split by the date separator: day alone, day and month,
// or all three, in the short date format's order. Blanks anywhere are
// skipped, trailing control characters ignored and one separator may close
// the text; anything else is a format error.
DateError parseDate(QStringView text, const TFormatSettings &settings, TDateTime &result)
{
    // The digit count is kept beside the value because "24" and "0024" have the same value, yet
    // only the first is a two-digit year to be expanded.
    struct Field
    {
        std::uint32_t value = 0;
        int digits = 0;
    };
    qsizetype end = text.size();
    while (end > 0 && isBlankOrControl(text.at(end - 1)))
        --end;

    std::array<Field, 3> fields{};
    std::size_t count = 0;
    Field current;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        // The separator is tested before the blank, so that a blank set as the separator still
        // divides the numbers. An empty field, as in "1//2", is refused, and so is a fourth
        // separator.
        if (c == settings.DateSeparator) {
            if (count == fields.size() || current.digits == 0)
                return DateError::Format;
            fields[count++] = current;
            current = Field();
        } else if (c == u' ') {
            // A skipped blank does not end the number: "1 2" reads as 12.
            continue;
        } else if (isDigit(c) && count < fields.size()) {
            current.value = appendDigit(current.value, c);
            ++current.digits;
        } else {
            return DateError::Format;
        }
    }
    // The last number has no separator behind it and is stored here. There is room for it, because
    // digits are accepted only while fewer than three fields are filled.
    if (current.digits > 0)
        fields[count++] = current;
    if (count == 0)
        return DateError::Format;

    // Today's date fills in what the text leaves out: "15" is the 15th of the current month, and
    // two numbers take the current year.
    const QDate today = QDate::currentDate();
    std::uint32_t day = 0;
    std::uint32_t month = static_cast<std::uint32_t>(today.month());
    std::uint32_t year = static_cast<std::uint32_t>(today.year());
    if (count == 1) {
        day = fields[0].value;
    } else {
        std::size_t next = 0;
        for (const DatePart part : dateOrder(settings.ShortDateFormat)) {
            // With two numbers the year is passed over without using up a field. Under a
            // year-month-day format "3/4" is therefore 4 March.
            if (part == DatePart::Year && count < 3)
                continue;
            const Field &field = fields[next++];
            switch (part) {
            case DatePart::Day:
                day = field.value;
                break;
            case DatePart::Month:
                month = field.value;
                break;
            case DatePart::Year:
                year = field.value;
                if (field.digits <= 2) {
                    year = static_cast<std::uint32_t>(
                        expandTwoDigitYear(static_cast<int>(year), today.year(), settings.TwoDigitYearCenturyWindow));
                }
                break;
            }
        }
    }
    // These bounds must come before the casts to 16 bits, where 65537 would turn into 1. A date
    // that passes them but that TryEncodeDate refuses is reported as Range too.
    if (year > 9999 || month > 12 || day > 31)
        return DateError::Range;
    return TryEncodeDate(static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month),
                         static_cast<std::uint16_t>(day), result)
        ? DateError::None
        : DateError::Range;
}

// Locales write "a. m." with a no-break space; a typed blank matches it.
QChar markerChar(QChar c)
{
    if (c == QChar(0x00A0) || c == QChar(0x202F))
        return u' ';
    return c.toCaseFolded();
}

// The caller must pass a text at least as long as the marker, since only the marker's length
// limits the loop.
bool sameMarker(QStringView text, QStringView marker)
{
    for (qsizetype k = 0; k < marker.size(); ++k) {
        if (markerChar(text.at(k)) != markerChar(marker.at(k)))
            return false;
    }
    return true;
}

// hh[:nn[:ss[<decimal separator>zzz]]] with an AM/PM marker before or after;
// blanks between the parts, none inside a number. The milliseconds are a
// whole number (".5" is 5 ms), as the runtime reads them.
bool parseTime(QStringView text, const TFormatSettings &settings, TDateTime &result)
{
    enum class Half { None, Am, Pm };
    Half half = Half::None;
    // The lambdas below share this position and move it forward as they accept text. The time is
    // valid only if it ends exactly at `size`.
    qsizetype i = 0;
    const qsizetype size = text.size();

    auto skipBlanks = [&] {
        while (i < size && text.at(i) == u' ')
            ++i;
    };
    auto readHalf = [&]() -> bool {
        const std::array<std::pair<QStringView, Half>, 4> markers{{
            {QStringView(settings.TimeAMString), Half::Am},
            {QStringView(settings.TimePMString), Half::Pm},
            {QStringView(u"AM"), Half::Am},
            {QStringView(u"PM"), Half::Pm},
        }};
        qsizetype bestLength = 0;
        for (const auto &[marker, kind] : markers) {
            // The longest match wins, so with "a" as the regional marker the text "am" is still
            // taken whole and leaves no stray "m". On equal length the regional marker stands, as
            // it comes first. An empty marker cannot win, because a match must be longer than 0.
            if (marker.size() > bestLength && i + marker.size() <= size
                && sameMarker(text.mid(i, marker.size()), marker)) {
                bestLength = marker.size();
                half = kind;
            }
        }
        i += bestLength;
        return bestLength > 0;
    };
    auto readNumber = [&](std::uint32_t &value) -> bool {
        const qsizetype start = i;
        value = 0;
        while (i < size && isDigit(text.at(i)))
            value = appendDigit(value, text.at(i++));
        return i > start;
    };
    // There are three outcomes: no value when the separator is absent and nothing was consumed,
    // false when the separator has no number after it, and true when a number was read. This lets
    // the caller tell "10" from the faulty "10:".
    auto readSeparated = [&](QChar separator, std::uint32_t &value) -> std::optional<bool> {
        if (i >= size || text.at(i) != separator)
            return std::nullopt;
        ++i;
        skipBlanks();
        const bool ok = readNumber(value);
        skipBlanks();
        return ok;
    };

    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
    std::uint32_t msec = 0;
    skipBlanks();
    if (readHalf())
        skipBlanks();
    if (!readNumber(hour))
        return false;
    skipBlanks();
    // The nesting fixes the order: seconds are looked for only after minutes, and milliseconds
    // only after seconds. A fraction directly after the hour stays unread and fails the end check.
    if (const auto gotMinute = readSeparated(settings.TimeSeparator, minute)) {
        if (!*gotMinute)
            return false;
        if (const auto gotSecond = readSeparated(settings.TimeSeparator, second)) {
            if (!*gotSecond)
                return false;
            if (const auto gotMsec = readSeparated(settings.DecimalSeparator, msec); gotMsec && !*gotMsec)
                return false;
        }
    }
    // A second marker is not read once one stood in front, so "am 5 pm" stops before "pm" and is
    // refused.
    if (half == Half::None && readHalf())
        skipBlanks();
    if (i != size)
        return false;

    if (half != Half::None) {
        // With a marker the hour must be 1 to 12, so "0 am" and "13 pm" fail. The remainder then
        // makes 12 AM hour 0 and 12 PM hour 12.
        if (hour < 1 || hour > 12)
            return false;
        hour %= 12;
        if (half == Half::Pm)
            hour += 12;
    }
    // Numbers cut off at the cap fail here too, and all four values are small enough for the
    // 16-bit casts that follow.
    if (hour > 23 || minute > 59 || second > 59 || msec > 999)
        return false;
    return TryEncodeTime(static_cast<std::uint16_t>(hour), static_cast<std::uint16_t>(minute),
                         static_cast<std::uint16_t>(second), static_cast<std::uint16_t>(msec), result);
}

// Why a text did not convert, in the runtime's words; empty when it did.
QString dateFailure(const QString &text, DateError error)
{
    switch (error) {
    case DateError::None:
        return QString();
    case DateError::Range:
        return invalidDateMessage();
    case DateError::Format:
        break;
    }
    // A blank text is reported as an empty one.
    return invalidDateFormatMessage(TrimView(text).isEmpty() ? QString() : text);
}

// Like the other two converters, this one returns the error text, and an empty string means
// success. convertOrThrow and tryConvert both rely on that.
QString convertDate(const QString &text, const TFormatSettings &settings, TDateTime &value)
{
    return dateFailure(text, parseDate(text, settings, value));
}

QString convertTime(const QString &text, const TFormatSettings &settings, TDateTime &value)
{
    return parseTime(text, settings, value) ? QString() : invalidTimeMessage(text);
}

// A date, a time, or a date, blanks and a time. The time is read first, so
// its error wins when both parts are wrong. Without a blank, a text with the
// time separator (or any text, when both separators are the same) is a time
// unless it reads as a date.
QString convertDateTime(const QString &text, const TFormatSettings &settings, TDateTime &value)
{
    const QStringView whole = TrimView(text);
    // Without a blank, find_if gives the end and `blank` equals the size. Otherwise the text is
    // split at the first blank, so a date with blanks inside it, such as "5. 3. 2024", is cut
    // after "5." and the rest is read as a time.
    const qsizetype blank = std::find_if(whole.begin(), whole.end(), isBlankOrControl) - whole.begin();
    if (blank < whole.size()) {
        const QString datePart = whole.left(blank).toString();
        const QString timePart = TrimView(whole.mid(blank)).toString();
        TDateTime time = 0;
        if (!parseTime(timePart, settings, time))
            return invalidTimeMessage(timePart);
        TDateTime date = 0;
        if (const DateError error = parseDate(datePart, settings, date); error != DateError::None)
            return dateFailure(datePart, error);
        value = detail::composeDateTime(date, time);
        return QString();
    }
    const QString only = whole.toString();
    // Handled before the separator test, so that a blank text gets the date format message even
    // when both separators are the same.
    if (only.isEmpty())
        return invalidDateFormatMessage(only);
    if (only.contains(settings.TimeSeparator) || settings.DateSeparator == settings.TimeSeparator) {
        // The date is tried first. If both separators are "." and the day comes first, "12.10" is
        // 12 October, while "12.30" has no month 30 and becomes half past twelve. When neither
        // reading works, the message is the one for a time.
        if (parseDate(only, settings, value) == DateError::None || parseTime(only, settings, value))
            return QString();
        return invalidTimeMessage(only);
    }
    return dateFailure(only, parseDate(only, settings, value));
}

using Converter = QString (*)(const QString &, const TFormatSettings &, TDateTime &);

TDateTime convertOrThrow(Converter convert, const QString &text, const TFormatSettings &settings)
{
    TDateTime value = 0;
    const QString failure = convert(text, settings, value);
    if (!failure.isEmpty())
        throw EConvertError(failure);
    return value;
}

bool tryConvert(Converter convert, const QString &text, TDateTime &value, const TFormatSettings &settings)
{
    // The result goes into a local first, so the caller's variable keeps its old value when the
    // conversion fails.
    TDateTime converted = 0;
    if (!convert(text, settings, converted).isEmpty())
        return false;
    value = converted;
    return true;
}

} // namespace

// Looks for a text that turns back into the same day. The regional form is tried first, then a
// purely numeric one in the same order of parts.
QString DateToInputStr(TDateTime value, const TFormatSettings &settings)
{
    const TDateTime day = DateOf(value);
    // Both readers have to agree, since they treat blanks differently: convertDate skips them,
    // while convertDateTime splits at the first one.
    const auto readsBack = [&](const QString &text) {
        TDateTime date = 0;
        TDateTime dateTime = 0;
        return convertDate(text, settings, date).isEmpty() && date == day
            && convertDateTime(text, settings, dateTime).isEmpty() && dateTime == day;
    };
    // This form may fail the test, for instance when it spells out a month name, which parseDate
    // refuses, or has a two-digit year that expands to another century.
    const QString regional = FormatDateTime(u"ddddd"_s, day, settings);
    if (readsBack(regional))
        return regional;
    QString numeric;
    for (const DatePart part : dateOrder(settings.ShortDateFormat)) {
        if (!numeric.isEmpty())
            numeric += settings.DateSeparator;
        switch (part) {
        case DatePart::Day:
            numeric += FormatDateTime(u"dd"_s, day, settings);
            break;
        case DatePart::Month:
            numeric += FormatDateTime(u"mm"_s, day, settings);
            break;
        // Four digits keep parseDate from applying the two-digit year window.
        case DatePart::Year:
            numeric += FormatDateTime(u"yyyy"_s, day, settings);
            break;
        }
    }
    // When neither text reads back, the regional one is still the result.
    return readsBack(numeric) ? numeric : regional;
}

TDateTime StrToDate(const QString &text, const TFormatSettings &settings)
{
    return convertOrThrow(convertDate, text, settings);
}

bool TryStrToDate(const QString &text, TDateTime &value, const TFormatSettings &settings)
{
    return tryConvert(convertDate, text, value, settings);
}

TDateTime StrToTime(const QString &text, const TFormatSettings &settings)
{
    return convertOrThrow(convertTime, text, settings);
}

bool TryStrToTime(const QString &text, TDateTime &value, const TFormatSettings &settings)
{
    return tryConvert(convertTime, text, value, settings);
}

// Takes a date alone or a time alone as well as both together, and throws EConvertError with the
// text from convertDateTime.
TDateTime StrToDateTime(const QString &text, const TFormatSettings &settings)
{
    return convertOrThrow(convertDateTime, text, settings);
}

bool TryStrToDateTime(const QString &text, TDateTime &value, const TFormatSettings &settings)
{
    return tryConvert(convertDateTime, text, value, settings);
}

} // namespace rtl
