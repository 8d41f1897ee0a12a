#include "Numbers.h"

#include "Exceptions.h"
#include "Numbers_p.h"

#include <QList>
#include <QStringView>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

using namespace Qt::StringLiterals;

namespace rtl {

namespace {

// The runtime turns a float into decimal digits before it formats it, and
// every later rounding works on that decimal text: a value a hair below a
// half in binary (0.005, 0.35 or 1.005 as extended) still rounds up.
// FloatToStr and Format keep 18 digits of the exact value, FormatFloat 17.
constexpr int kConversionDigits = 18;
constexpr int kMaskDigits = 17;
// FormatFloat leaves its mask for FloatToStr beyond 17 integer digits.
constexpr int kMaskMaxIntegerDigits = 17;
// FloatToStr's general format.
constexpr int kGeneralDigits = 15;
// Format's %e and %g: default and largest precision, and the smallest one.
constexpr int kDirectiveDigits = 17;
constexpr int kDirectiveMinDigits = 2;
// Format's %f, %n and %m: default and largest number of decimals.
constexpr int kDirectiveDecimals = 2;
constexpr int kDirectiveMaxDecimals = 18;

// A finite number as decimal text: value = 0.digits x 10^exponent.
struct Decimal
{
    std::string digits;  // no leading or trailing zeros; empty for zero
    int exponent = 0;

    bool isZero() const { return digits.empty(); }
    // The significant digit at index i, '0' past either end.
    char at(int i) const
    {
        return i >= 0 && i < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(i)] : '0';
    }
};

void trimTrailingZeros(std::string &digits)
{
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
}

// Keeps the first `count` significant digits, halves away from zero.
void roundDigits(Decimal &d, int count)
{
    if (count >= static_cast<int>(d.digits.size()))
        return;
    if (count < 0) {
        d.digits.clear();
        return;
    }
    const bool up = d.digits[static_cast<size_t>(count)] >= '5';
    d.digits.resize(static_cast<size_t>(count));
    if (up) {
        while (!d.digits.empty() && d.digits.back() == '9')
            d.digits.pop_back();
        if (d.digits.empty()) {
            d.digits.push_back('1');
            ++d.exponent;
        } else {
            ++d.digits.back();
        }
    }
    trimTrailingZeros(d.digits);
}

// Enough digits of the exact binary value for rounding it halves up: a value
// this close to a half without being one does not exist in practice.
constexpr int kExactDigits = 40;

// The magnitude of a finite value rounded to `significant` digits, halves
// away from zero.
Decimal toDecimal(Extended value, int significant)
{
    Decimal d;
    if (value == 0)
        return d;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, kExactDigits - 1);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t e = text.find('e');
    for (size_t i = 0; i < e; ++i) {
        if (text[i] != '.')
            d.digits += text[i];
    }
    const char *expBegin = text.data() + e + 1;
    if (*expBegin == '+')
        ++expBegin;
    int exp10 = 0;
    std::from_chars(expBegin, text.data() + text.size(), exp10);
    d.exponent = exp10 + 1;
    roundDigits(d, significant);
    trimTrailingZeros(d.digits);
    return d;
}

// Rounds to `decimals` places after the point, halves away from zero.
void roundDecimals(Decimal &d, int decimals)
{
    if (!d.isZero())
        roundDigits(d, d.exponent + decimals);
}

QString nonFinite(Extended value)
{
    if (std::isnan(value))
        return u"NAN"_s;
    return value < 0 ? u"-INF"_s : u"INF"_s;
}

void appendDigit(QString &out, char digit)
{
    out += QLatin1Char(digit);
}

// General format of an already rounded number: plain digits when the
// exponent fits the precision, else "1.5E20" / "1E-5".
QString generalText(const Decimal &d, bool negative, int precision, QChar decimalSeparator)
{
    if (d.isZero())
        return u"0"_s;
    QString out;
    if (negative)
        out += u'-';
    const int size = static_cast<int>(d.digits.size());
    if (d.exponent > precision || d.exponent < -3) {
        appendDigit(out, d.digits[0]);
        if (size > 1) {
            out += decimalSeparator;
            out += QLatin1StringView(d.digits.data() + 1, size - 1);
        }
        out += u'E';
        const int exp10 = d.exponent - 1;
        if (exp10 < 0)
            out += u'-';
        out += QString::number(std::abs(exp10));
        return out;
    }
    if (d.exponent <= 0) {
        out += u'0';
        out += decimalSeparator;
        out += QString(-d.exponent, u'0');
        out += QLatin1StringView(d.digits.data(), size);
        return out;
    }
    for (int i = 0; i < d.exponent; ++i)
        appendDigit(out, d.at(i));
    if (size > d.exponent) {
        out += decimalSeparator;
        out += QLatin1StringView(d.digits.data() + d.exponent, size - d.exponent);
    }
    return out;
}

// Integer digits of a rounded number, grouped when asked, then the decimals.
QString fixedText(const Decimal &d, bool negative, int decimals, bool grouped, const TFormatSettings &settings)
{
    QString out;
    if (negative && !d.isZero())
        out += u'-';
    const int intDigits = std::max(d.exponent, 1);
    for (int i = 0; i < intDigits; ++i) {
        appendDigit(out, d.exponent > 0 ? d.at(i) : '0');
        const int left = intDigits - 1 - i;
        if (grouped && left > 0 && left % 3 == 0 && !settings.ThousandSeparator.isNull())
            out += settings.ThousandSeparator;
    }
    if (decimals > 0) {
        out += settings.DecimalSeparator;
        for (int j = 0; j < decimals; ++j)
            appendDigit(out, d.at(d.exponent + j));
    }
    return out;
}

// --- FormatFloat's masks ---

// Splits a mask at the semicolons outside quoted text.
QList<QStringView> splitSections(QStringView mask)
{
    QList<QStringView> sections;
    QChar quote;
    qsizetype start = 0;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            sections.append(mask.sliced(start, i - start));
            start = i + 1;
        }
    }
    sections.append(mask.sliced(start));
    return sections;
}

// What a section asks for, read before any digit is written.
struct MaskLayout
{
    int intPlaces = 0;   // '0' and '#' before the decimal point
    int minInt = 0;      // of them, those from the first '0' on
    int decPlaces = 0;   // '0' and '#' after the point
    int minDec = 0;      // up to the last '0' after the point
    bool thousands = false;
    // Scientific notation: where "E+" starts and ends, -1 when plain.
    qsizetype expBegin = -1;
    qsizetype expEnd = -1;
    bool expSignAlways = false;
    int expDigits = 0;

    bool scientific() const { return expBegin >= 0; }
};

constexpr int kMaxExponentDigits = 4;

MaskLayout readLayout(QStringView section)
{
    MaskLayout m;
    bool afterPoint = false;
    bool zeroSeen = false;
    QChar quote;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        switch (c.unicode()) {
        case u'\'':
        case u'"':
            quote = c;
            break;
        case u'0':
        case u'#':
            if (afterPoint) {
                ++m.decPlaces;
                if (c == u'0')
                    m.minDec = m.decPlaces;
            } else {
                ++m.intPlaces;
                zeroSeen = zeroSeen || c == u'0';
                if (zeroSeen)
                    ++m.minInt;
            }
            break;
        case u'.':
            afterPoint = true;
            break;
        case u',':
            m.thousands = true;
            break;
        case u'E':
        case u'e':
            // Without a sign and a 0 behind it the letter is plain text.
            if (i + 2 < section.size() && (section.at(i + 1) == u'+' || section.at(i + 1) == u'-')
                && section.at(i + 2) == u'0') {
                m.expBegin = i;
                m.expSignAlways = section.at(i + 1) == u'+';
                qsizetype j = i + 2;
                while (j < section.size() && section.at(j) == u'0')
                    ++j;
                m.expDigits = std::min(static_cast<int>(j - i - 2), kMaxExponentDigits);
                m.expEnd = j;
                return m;
            }
            break;
        default:
            break;
        }
    }
    return m;
}

// Writes a rounded magnitude through a section: digits at the placeholders,
// surplus integer digits at the first one, literal text where it stands.
QString renderSection(QStringView section, const MaskLayout &m, const Decimal &d, bool negative,
                      const TFormatSettings &settings)
{
    std::string intDigits;
    std::string decDigits;
    int shownExponent = 0;
    if (m.scientific()) {
        for (int i = 0; i < m.intPlaces; ++i)
            intDigits += d.at(i);
        for (int j = 0; j < m.decPlaces; ++j)
            decDigits += d.at(m.intPlaces + j);
        shownExponent = d.isZero() ? 0 : d.exponent - m.intPlaces;
    } else {
        for (int i = 0; i < d.exponent; ++i)
            intDigits += d.at(i);
        if (static_cast<int>(intDigits.size()) < m.minInt)
            intDigits.insert(0, static_cast<size_t>(m.minInt) - intDigits.size(), '0');
        for (int j = 0; j < m.decPlaces; ++j)
            decDigits += d.at(d.exponent + j);
    }
    int decShown = m.decPlaces;
    while (decShown > m.minDec && decDigits[static_cast<size_t>(decShown - 1)] == '0')
        --decShown;

    QString out;
    if (negative)
        out += u'-';
    const int digitCount = static_cast<int>(intDigits.size());
    // pos counts integer digits from the right, 0 being the units.
    auto writeIntDigit = [&](int pos) {
        appendDigit(out, intDigits[static_cast<size_t>(digitCount - 1 - pos)]);
        if (m.thousands && pos > 0 && pos % 3 == 0 && !settings.ThousandSeparator.isNull())
            out += settings.ThousandSeparator;
    };
    int intIndex = 0;
    int decIndex = 0;
    bool afterPoint = false;
    bool afterExponent = false;
    QChar quote;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            continue;
        }
        if (afterExponent) {
            out += c;
            continue;
        }
        if (i == m.expBegin) {
            out += c;
            if (shownExponent < 0)
                out += u'-';
            else if (m.expSignAlways)
                out += u'+';
            const QString number = QString::number(std::abs(shownExponent));
            out += QString(std::max<qsizetype>(0, m.expDigits - number.size()), u'0');
            out += number;
            i = m.expEnd - 1;
            afterExponent = true;
            continue;
        }
        switch (c.unicode()) {
        case u'0':
        case u'#':
            if (afterPoint) {
                if (decIndex < decShown)
                    appendDigit(out, decDigits[static_cast<size_t>(decIndex)]);
                ++decIndex;
            } else {
                const int pos = m.intPlaces - 1 - intIndex;
                if (intIndex == 0) {
                    for (int p = digitCount - 1; p > pos; --p)
                        writeIntDigit(p);
                }
                if (pos < digitCount)
                    writeIntDigit(pos);
                ++intIndex;
            }
            break;
        case u'.':
            if (!afterPoint) {
                afterPoint = true;
                // A mask without integer placeholders writes the integer
                // digits in front of its decimal ones.
                if (m.intPlaces == 0 && m.decPlaces > 0) {
                    for (int p = digitCount - 1; p >= 0; --p)
                        writeIntDigit(p);
                }
                if (decShown > 0)
                    out += settings.DecimalSeparator;
            }
            break;
        case u',':
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// --- Text to number ---

bool isBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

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

bool parseFloat(QStringView text, Extended &value, const TFormatSettings &settings)
{
    const QStringView s = trimmedView(text);
    std::string ascii;
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-')) {
        negative = s.at(i) == u'-';
        ++i;
    }
    if (negative)
        ascii += '-';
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
            exp10 = std::min(exp10 * 10 + (s.at(i).unicode() - u'0'), 1'000'000L);
            ascii += static_cast<char>(s.at(i).unicode());
            ++expDigits;
            ++i;
        }
        if (expDigits == 0)
            return false;
        magnitude += expNegative ? -exp10 : exp10;
    }
    if (i != s.size())
        return false;
    Extended result = 0;
    const auto parsed = std::from_chars(ascii.data(), ascii.data() + ascii.size(), result);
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
    if (i == text.size())
        return false;
    std::uint64_t magnitude = 0;
    if (hex) {
        for (; i < text.size(); ++i) {
            const int digit = hexDigit(text.at(i));
            if (digit < 0 || (magnitude >> 60) != 0)
                return false;
            magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
            if (magnitude > bitMask)
                return false;
        }
        std::uint64_t bits = negative ? (0 - magnitude) & bitMask : magnitude;
        // Sign-extend from the width of the type.
        const std::uint64_t signBit = (bitMask >> 1) + 1;
        if (bits & signBit)
            bits |= ~bitMask;
        value = static_cast<std::int64_t>(bits);
        return true;
    }
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
    for (; i < text.size(); ++i) {
        if (!isDigit(text.at(i)))
            return false;
        const auto digit = static_cast<std::uint64_t>(text.at(i).unicode() - u'0');
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

[[noreturn]] void invalidFloat(const QString &text)
{
    throw EConvertError(u"'%1' is not a valid floating point value"_s.arg(text));
}

[[noreturn]] void invalidInteger(const QString &text)
{
    throw EConvertError(u"'%1' is not a valid integer value"_s.arg(text));
}

// Checks that a whole number fits a 64-bit integer.
std::int64_t toInt64(Extended whole)
{
    constexpr Extended kLimit = 9223372036854775808.0L;  // 2^63
    if (!(whole >= -kLimit && whole < kLimit))
        throw Exception(u"Invalid floating point operation"_s);
    return static_cast<std::int64_t>(whole);
}

} // namespace

namespace detail {

QString formatFloatDirective(char type, Extended value, int precision, const TFormatSettings &settings)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    const bool negative = value < 0;
    Decimal d = toDecimal(value, kConversionDigits);
    switch (type) {
    case 'e': {
        const int digits = precision < 0 ? kDirectiveDigits
                                         : std::clamp(precision, kDirectiveMinDigits, kDirectiveDigits);
        roundDigits(d, digits);
        QString out;
        if (negative && !d.isZero())
            out += u'-';
        appendDigit(out, d.isZero() ? '0' : d.at(0));
        out += settings.DecimalSeparator;
        for (int i = 1; i < digits; ++i)
            appendDigit(out, d.at(i));
        const int exp10 = d.isZero() ? 0 : d.exponent - 1;
        out += u'E';
        out += exp10 < 0 ? u'-' : u'+';
        out += QString::number(std::abs(exp10)).rightJustified(3, u'0');
        return out;
    }
    case 'g': {
        const int digits = precision < 0 ? kDirectiveDigits
                                         : std::clamp(precision, kDirectiveMinDigits, kDirectiveDigits);
        roundDigits(d, digits);
        return generalText(d, negative, digits, settings.DecimalSeparator);
    }
    case 'f':
    case 'n':
    case 'm': {
        const int decimals = precision < 0 ? kDirectiveDecimals : std::min(precision, kDirectiveMaxDecimals);
        roundDecimals(d, decimals);
        QString out = fixedText(d, negative, decimals, type != 'f', settings);
        // The currency layout of the runtime's default settings: symbol after
        // the number, minus sign in front.
        if (type == 'm')
            out += u'$';
        return out;
    }
    default:
        return QString();
    }
}

} // namespace detail

QString FormatFloat(const QString &mask, Extended value)
{
    return FormatFloat(mask, value, FormatSettings());
}

QString FormatFloat(const QString &mask, Extended value, const TFormatSettings &settings)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    if (mask.isEmpty())
        return FloatToStr(value, settings);
    const QList<QStringView> sections = splitSections(mask);
    // An empty or missing section falls back to the first one; an empty
    // first section leaves the number to FloatToStr.
    auto sectionIndex = [&](int wanted) {
        return wanted < sections.size() && !sections.at(wanted).isEmpty() ? wanted : 0;
    };
    int index = sectionIndex(value == 0 ? 2 : (value < 0 ? 1 : 0));
    if (sections.at(index).isEmpty())
        return FloatToStr(value, settings);
    MaskLayout layout = readLayout(sections.at(index));

    Decimal d = toDecimal(value, kMaskDigits);
    if (layout.scientific()) {
        if (layout.intPlaces + layout.decPlaces > 0)
            roundDigits(d, layout.intPlaces + layout.decPlaces);
    } else {
        if (d.exponent > kMaskMaxIntegerDigits)
            return FloatToStr(value, settings);
        roundDecimals(d, layout.decPlaces);
    }
    // A number that rounds to zero under its section is written as zero.
    if (d.isZero() && index != sectionIndex(2)) {
        index = sectionIndex(2);
        if (sections.at(index).isEmpty())
            return FloatToStr(value, settings);
        layout = readLayout(sections.at(index));
    }
    const bool negative = value < 0 && index == 0 && !d.isZero();
    return renderSection(sections.at(index), layout, d, negative, settings);
}

QString FloatToStr(Extended value)
{
    return FloatToStr(value, FormatSettings());
}

QString FloatToStr(Extended value, const TFormatSettings &settings)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    Decimal d = toDecimal(value, kConversionDigits);
    roundDigits(d, kGeneralDigits);
    return generalText(d, value < 0, kGeneralDigits, settings.DecimalSeparator);
}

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
    return parseInteger(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                        ~std::uint64_t{0}, value);
}

Extended Int(Extended value)
{
    return std::trunc(value);
}

Extended Frac(Extended value)
{
    return value - std::trunc(value);
}

std::int64_t Round(Extended value)
{
    Extended whole = std::trunc(value);
    // value - whole is exact, so the half is found without rounding error.
    const Extended rest = std::fabs(value - whole);
    if (rest > 0.5L || (rest == 0.5L && std::fmod(whole, 2.0L) != 0))
        whole += value < 0 ? -1 : 1;
    return toInt64(whole);
}

std::int64_t Trunc(Extended value)
{
    return toInt64(std::trunc(value));
}

} // namespace rtl
