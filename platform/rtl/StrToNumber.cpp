// Text to number: StrToFloat, StrToInt, StrToInt64 and their Try forms.

#include "Numbers.h"

#include "Exceptions.h"
#include "Strings.h"

#include <QStringView>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

using namespace Qt::StringLiterals;

namespace rtl {

namespace {

bool isBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Returns -1 for anything that is not a hexadecimal digit, which parseInteger takes as the end of
// valid text.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Rewrites the text in the form std::from_chars reads, with "." as the decimal separator and no
// plus sign, and leaves the conversion to it. Under a comma setting "1,5" becomes "1.5". `value`
// is written only on success.
bool parseFloat(QStringView text, Extended &value, const TFormatSettings &settings)
{
    const QStringView s = TrimView(text);
    std::string ascii;
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-')) {
        negative = s.at(i) == u'-';
        ++i;
    }
    if (negative)
        ascii += '-';
    // Counts digits on both sides of the separator, so ".5" and "5." are numbers while a lone
    // separator is not.
    int mantissaDigits = 0;
    // Integer digits after the leading zeros: a first guess of the magnitude.
    long magnitude = 0;
    bool significant = false;
    while (i < s.size() && isDigit(s.at(i))) {
        significant = significant || s.at(i) != u'0';
        if (significant)
            ++magnitude;
        ascii += static_cast<char>(s.at(i).unicode());
        ++mantissaDigits;
        ++i;
    }
    if (i < s.size() && s.at(i) == settings.DecimalSeparator) {
        ascii += '.';
        ++i;
        while (i < s.size() && isDigit(s.at(i))) {
            // Zeros between the separator and the first significant digit lower the estimate:
            // "0.001" ends at -2, and "123" at 3.
            if (!significant && s.at(i) == u'0')
                --magnitude;
            significant = significant || s.at(i) != u'0';
            ascii += static_cast<char>(s.at(i).unicode());
            ++mantissaDigits;
            ++i;
        }
    }
    if (mantissaDigits == 0)
        return false;
    if (i < s.size() && (s.at(i) == u'e' || s.at(i) == u'E')) {
        ascii += 'e';
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-')) {
            expNegative = s.at(i) == u'-';
            if (expNegative)
                ascii += '-';
            ++i;
        }
        long exp10 = 0;
        int expDigits = 0;
        while (i < s.size() && isDigit(s.at(i))) {
            // The cap keeps the running exponent from overflowing. The text handed to from_chars
            // still has every digit.
            exp10 = std::min(exp10 * 10 + (s.at(i).unicode() - u'0'), 1'000'000L);
            ascii += static_cast<char>(s.at(i).unicode());
            ++expDigits;
            ++i;
        }
        // An exponent sign or letter without digits, as in "1e", makes the whole text invalid.
        if (expDigits == 0)
            return false;
        magnitude += expNegative ? -exp10 : exp10;
    }
    if (i != s.size())
        return false;
    Extended result = 0;
    const auto parsed = std::from_chars(ascii.data(), ascii.data() + ascii.size(), result);
    // from_chars gives the same code for a number too large and one too small, so the estimate has
    // to decide. "1e99999" comes to 100000 and is refused; "1e-99999" comes to -99998 and gives
    // zero with its sign kept.
    if (parsed.ec == std::errc::result_out_of_range) {
        // Too large is an error; too small is zero.
        if (magnitude > 0)
            return false;
        value = negative ? -0.0L : 0.0L;
        return true;
    }
    if (parsed.ec != std::errc() || parsed.ptr != ascii.data() + ascii.size())
        return false;
    value = result;
    return true;
}

// Decimal or hexadecimal ($1F, 0x1F) integer text. Decimal text must lie in
// [min, max]; hexadecimal text may use all the bits of the type and wraps
// into the negative range as on the runtime ($FFFFFFFF is -1).
bool parseInteger(QStringView text, std::int64_t min, std::int64_t max, std::uint64_t bitMask, std::int64_t &value)
{
    // Only leading blanks are skipped. A trailing one is not a digit and makes the text invalid,
    // unlike in parseFloat, which trims both ends.
    qsizetype i = 0;
    while (i < text.size() && isBlank(text.at(i)))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text.at(i) == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        hex = true;
        i += 2;
    }
    // Refuses an empty text as well as a sign or a prefix with nothing after it.
    if (i == text.size())
        return false;
    std::uint64_t magnitude = 0;
    if (hex) {
        for (; i < text.size(); ++i) {
            const int digit = hexDigit(text.at(i));
            // If the top four bits are in use, multiplying by 16 would push them out unnoticed.
            // The mask test below then holds the value to the width of the type; leading zeros
            // cost nothing.
            if (digit < 0 || (magnitude >> 60) != 0)
                return false;
            magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
            if (magnitude > bitMask)
                return false;
        }
        // A minus sign negates within the width of the type: "-$1" with the 32-bit mask gives
        // FFFFFFFF, which the sign extension below turns into -1.
        std::uint64_t bits = negative ? (0 - magnitude) & bitMask : magnitude;
        // Sign-extend from the width of the type.
        const std::uint64_t signBit = (bitMask >> 1) + 1;
        if (bits & signBit)
            bits |= ~bitMask;
        value = static_cast<std::int64_t>(bits);
        return true;
    }
    // The negative side reaches one further than the positive. Adding 1 before negating avoids
    // overflow when `min` is the lowest 64-bit value.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
    for (; i < text.size(); ++i) {
        if (!isDigit(text.at(i)))
            return false;
        const auto digit = static_cast<std::uint64_t>(text.at(i).unicode() - u'0');
        // Tests before multiplying, so the product cannot overflow. With the limit 2147483647 and
        // 214748364 read so far, a next digit 7 passes, while 8 gives 2147483639 / 10 = 214748363
        // and is refused.
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    // Subtracting as unsigned lets the lowest value of the type through, whose magnitude has no
    // positive signed counterpart.
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

// Quotes the text as the caller gave it, blanks included. Since it does not return, StrToFloat
// needs no branch after calling it.
[[noreturn]] void invalidFloat(const QString &text)
{
    throw EConvertError(u"'%1' is not a valid floating point value"_s.arg(text));
}

[[noreturn]] void invalidInteger(const QString &text)
{
    throw EConvertError(u"'%1' is not a valid integer value"_s.arg(text));
}

} // namespace

Extended StrToFloat(const QString &text)
{
    return StrToFloat(text, FormatSettings());
}

Extended StrToFloat(const QString &text, const TFormatSettings &settings)
{
    Extended value = 0;
    if (!parseFloat(text, value, settings))
        invalidFloat(text);
    return value;
}

bool TryStrToFloat(const QString &text, Extended &value)
{
    return TryStrToFloat(text, value, FormatSettings());
}

bool TryStrToFloat(const QString &text, Extended &value, const TFormatSettings &settings)
{
    return parseFloat(text, value, settings);
}

std::int32_t StrToInt(const QString &text)
{
    std::int32_t value = 0;
    if (!TryStrToInt(text, value))
        invalidInteger(text);
    return value;
}

bool TryStrToInt(const QString &text, std::int32_t &value)
{
    std::int64_t wide = 0;
    // The bounds apply to decimal text and the mask to hexadecimal text. Both leave `wide` within
    // 32 bits, so the cast below loses nothing. `value` is untouched on failure.
    if (!parseInteger(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                      0xFFFF'FFFFu, wide))
        return false;
    value = static_cast<std::int32_t>(wide);
    return true;
}

std::int64_t StrToInt64(const QString &text)
{
    std::int64_t value = 0;
    if (!TryStrToInt64(text, value))
        invalidInteger(text);
    return value;
}

bool TryStrToInt64(const QString &text, std::int64_t &value)
{
    // The mask has all 64 bits set, so sixteen hexadecimal digits are allowed and
    // $FFFFFFFFFFFFFFFF is -1.
    return parseInteger(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                        ~std::uint64_t{0}, value);
}

} // namespace rtl
