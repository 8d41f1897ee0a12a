#include "Numbers.h"

#include "Exceptions.h"
#include "Numbers_p.h"

#include <QList>
#include <QVarLengthArray>
#include <QStringView>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// Enough digits of the exact binary value for rounding it halves up: a value
// this close to a half without being one does not exist in practice.
constexpr int kExactDigits = 40;

// A finite number as decimal text: value = 0.digits x 10^exponent. The
// digits live in the object: formatting one number allocates only its text.
struct Decimal
{
    char digits[kExactDigits];  // no leading or trailing zeros
    int size = 0;               // 0 for zero
    int exponent = 0;

    bool isZero() const { return size == 0; }
    // The significant digit at index i, '0' past either end.
    char at(int i) const { return i >= 0 && i < size ? digits[i] : '0'; }
};

void trimTrailingZeros(Decimal &d)
{
    while (d.size > 0 && d.digits[d.size - 1] == '0')
        --d.size;
}

// Keeps the first `count` significant digits, halves away from zero.
void roundDigits(Decimal &d, int count)
{
    if (count >= d.size)
        return;
    if (count < 0) {
        d.size = 0;
        return;
    }
    const bool up = d.digits[count] >= '5';
    d.size = count;
    if (up) {
        while (d.size > 0 && d.digits[d.size - 1] == '9')
            --d.size;
        if (d.size == 0) {
            d.digits[0] = '1';
            d.size = 1;
            ++d.exponent;
        } else {
            ++d.digits[d.size - 1];
        }
    }
    trimTrailingZeros(d);
}

__extension__ typedef unsigned __int128 UInt128;

// 5^k for every k whose power fits 128 bits.
constexpr int kMaxPowerOfFive = 55;
constexpr auto kPowersOfFive = [] {
    std::array<UInt128, kMaxPowerOfFive + 1> powers{};
    powers[0] = 1;
    for (int k = 1; k <= kMaxPowerOfFive; ++k)
        powers[static_cast<size_t>(k)] = powers[static_cast<size_t>(k - 1)] * 5;
    return powers;
}();

// 10^k for every k whose power fits 128 bits.
constexpr int kMaxPowerOfTen = 38;
constexpr auto kPowersOfTen = [] {
    std::array<UInt128, kMaxPowerOfTen + 1> powers{};
    powers[0] = 1;
    for (int k = 1; k <= kMaxPowerOfTen; ++k)
        powers[static_cast<size_t>(k)] = powers[static_cast<size_t>(k - 1)] * 10;
    return powers;
}();

// The number of decimal digits of a positive number.
int decimalDigits(UInt128 number)
{
    const auto high = static_cast<std::uint64_t>(number >> 64);
    const int bits = high != 0 ? 128 - std::countl_zero(high)
                               : 64 - std::countl_zero(static_cast<std::uint64_t>(number));
    // bits x log10(2), from below; one more when the number reaches it.
    int digits = bits * 1233 / 4096;
    if (digits <= kMaxPowerOfTen && number >= kPowersOfTen[static_cast<size_t>(digits)])
        ++digits;
    return std::max(digits, 1);
}

// Writes a number of exactly `count` digits, two at a time from the right.
void writeDigits(char *out, int count, std::uint64_t number)
{
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";
    int i = count;
    while (i >= 2) {
        const auto pair = static_cast<size_t>(number % 100) * 2;
        number /= 100;
        out[--i] = kPairs[pair + 1];
        out[--i] = kPairs[pair];
    }
    if (i == 1)
        out[0] = static_cast<char>('0' + number);
}

// The first significant + 1 digits of a positive finite double m x 2^e
// whose exact value (m x 2^e, or m x 5^-e x 10^e) fits 128 bits. Such a
// value has at most 39 digits, all of which the 40-digit conversion gives
// unchanged, and rounding to `significant` digits reads no digit past the
// next one: so these are the digits that conversion would give, found with
// integer arithmetic. Money amounts and codes mostly fit; false for a value
// that does not.
bool exactDigits(double magnitude, int significant, Decimal &d)
{
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int biased = static_cast<int>(bits >> 52);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exp2 = -1074;
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exp2 = biased - 1075;
    }
    if (mantissa == 0 || biased == 0x7FF || significant < 0 || significant > 18)
        return false;
    const int zeros = std::countr_zero(mantissa);
    mantissa >>= zeros;
    exp2 += zeros;
    UInt128 exact = 0;
    int exp10 = 0;
    if (exp2 >= 0) {
        if (std::bit_width(mantissa) + exp2 > 127)
            return false;
        exact = static_cast<UInt128>(mantissa) << exp2;
    } else {
        if (-exp2 > kMaxPowerOfFive
            || __builtin_mul_overflow(static_cast<UInt128>(mantissa), kPowersOfFive[static_cast<size_t>(-exp2)],
                                      &exact))
            return false;
        exp10 = exp2;
    }
    const int count = decimalDigits(exact);
    const int keep = std::min(count, significant + 1);
    const auto leading =
        static_cast<std::uint64_t>(keep < count ? exact / kPowersOfTen[static_cast<size_t>(count - keep)] : exact);
    writeDigits(d.digits, keep, leading);
    d.size = keep;
    d.exponent = count + exp10;
    trimTrailingZeros(d);
    return true;
}

// The magnitude of a finite value rounded to `significant` digits, halves
// away from zero, from its first kExactDigits digits. A value that is
// exactly a double (what fields, variants and most callers hold) is
// converted as a double: the same real number, correctly rounded to the
// same digits either way, in a tenth of the time or less. Digits::extended
// forces the extended conversion, so that tests can hold the two against
// each other.
Decimal toDecimal(Extended value, int significant, detail::Digits digits)
{
    Decimal d;
    if (value == 0)
        return d;
    const Extended magnitude = std::fabs(value);
    const auto narrow = static_cast<double>(magnitude);
    const bool isDouble = digits == detail::Digits::fastest && static_cast<Extended>(narrow) == magnitude;
    if (!isDouble || !exactDigits(narrow, significant, d)) {
        // "d.ddd…de±x": the first digit, the point, 39 more, the exponent.
        char buffer[64];
        const auto result = isDouble
            ? std::to_chars(buffer, buffer + sizeof buffer, narrow, std::chars_format::scientific, kExactDigits - 1)
            : std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific,
                            kExactDigits - 1);
        d.digits[0] = buffer[0];
        std::memcpy(d.digits + 1, buffer + 2, kExactDigits - 1);
        d.size = kExactDigits;
        const char *expBegin = buffer + kExactDigits + 2;
        if (*expBegin == '+')
            ++expBegin;
        int exp10 = 0;
        std::from_chars(expBegin, result.ptr, exp10);
        d.exponent = exp10 + 1;
        trimTrailingZeros(d);
    }
    roundDigits(d, significant);
    trimTrailingZeros(d);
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

// A number's text put together on the stack and made a QString once.
class TextOut
{
public:
    TextOut &operator+=(QChar c)
    {
        m_text.append(c);
        return *this;
    }
    TextOut &operator+=(char16_t c) { return *this += QChar(c); }
    TextOut &operator+=(QLatin1StringView text)
    {
        for (const char c : text)
            m_text.append(QLatin1Char(c));
        return *this;
    }
    QString text() const { return QString(m_text.constData(), m_text.size()); }

private:
    QVarLengthArray<QChar, 96> m_text;
};

void appendDigit(QString &out, char digit)
{
    out += QLatin1Char(digit);
}

void appendDigit(TextOut &out, char digit)
{
    out += QLatin1Char(digit);
}

// Appends a non-negative number's decimal digits.
void appendNumber(TextOut &out, int number)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out += QLatin1StringView(buffer, result.ptr - buffer);
}

// General format of an already rounded number: plain digits when the
// exponent fits the precision, else "1.5E20" / "1E-5".
QString generalText(const Decimal &d, bool negative, int precision, QChar decimalSeparator)
{
    if (d.isZero())
        return u"0"_s;
    TextOut out;
    const int size = d.size;
    if (negative)
        out += u'-';
    if (d.exponent > precision || d.exponent < -3) {
        appendDigit(out, d.digits[0]);
        if (size > 1) {
            out += decimalSeparator;
            out += QLatin1StringView(d.digits + 1, size - 1);
        }
        out += u'E';
        const int exp10 = d.exponent - 1;
        if (exp10 < 0)
            out += u'-';
        appendNumber(out, std::abs(exp10));
        return out.text();
    }
    if (d.exponent <= 0) {
        out += u'0';
        out += decimalSeparator;
        for (int i = 0; i < -d.exponent; ++i)
            out += u'0';
        out += QLatin1StringView(d.digits, size);
        return out.text();
    }
    for (int i = 0; i < d.exponent; ++i)
        appendDigit(out, d.at(i));
    if (size > d.exponent) {
        out += decimalSeparator;
        out += QLatin1StringView(d.digits + d.exponent, size - d.exponent);
    }
    return out.text();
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
    // The integer digits (digitCount of them, zero-padded in front to the
    // mask's minimum) and the decimal digits, read from d where they stand.
    const bool scientific = m.scientific();
    const int shownExponent = scientific && !d.isZero() ? d.exponent - m.intPlaces : 0;
    const int ownIntDigits = scientific ? m.intPlaces : std::max(d.exponent, 0);
    const int digitCount = scientific ? m.intPlaces : std::max(ownIntDigits, m.minInt);
    const int padding = digitCount - ownIntDigits;
    const int firstDecimal = scientific ? m.intPlaces : d.exponent;
    auto intDigit = [&](int k) { return k < padding ? '0' : d.at(k - padding); };
    auto decDigit = [&](int j) { return d.at(firstDecimal + j); };
    int decShown = m.decPlaces;
    while (decShown > m.minDec && decDigit(decShown - 1) == '0')
        --decShown;

    TextOut out;
    if (negative)
        out += u'-';
    // pos counts integer digits from the right, 0 being the units.
    auto writeIntDigit = [&](int pos) {
        appendDigit(out, intDigit(digitCount - 1 - pos));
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
            char number[16];
            const auto written = std::to_chars(number, number + sizeof number, std::abs(shownExponent));
            for (auto n = written.ptr - number; n < m.expDigits; ++n)
                out += u'0';
            out += QLatin1StringView(number, written.ptr - number);
            i = m.expEnd - 1;
            afterExponent = true;
            continue;
        }
        switch (c.unicode()) {
        case u'0':
        case u'#':
            if (afterPoint) {
                if (decIndex < decShown)
                    appendDigit(out, decDigit(decIndex));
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
    return out.text();
}

// A mask split into its sections with the layout of each. Lists and reports
// format every row with the same few masks, so the last one is kept.
struct ParsedMask
{
    QString mask;  // holds the text the views below point into
    QList<QStringView> sections;
    MaskLayout layouts[3];
};

const ParsedMask &parsedMask(const QString &mask)
{
    thread_local ParsedMask last;
    if (last.sections.isEmpty() || last.mask != mask) {
        ParsedMask parsed;
        // A copy of its own: the caller's text may be raw data it frees.
        parsed.mask = QString(mask.constData(), mask.size());
        parsed.sections = splitSections(parsed.mask);
        for (qsizetype i = 0; i < std::min<qsizetype>(parsed.sections.size(), 3); ++i)
            parsed.layouts[i] = readLayout(parsed.sections.at(i));
        last = std::move(parsed);
    }
    return last;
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

QString formatFloatDirective(char type, Extended value, int precision, const TFormatSettings &settings,
                             Digits conversion)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    const bool negative = value < 0;
    Decimal d = toDecimal(value, kConversionDigits, conversion);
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
    return detail::formatFloat(mask, value, settings, detail::Digits::fastest);
}

QString FloatToStr(Extended value)
{
    return FloatToStr(value, FormatSettings());
}

QString FloatToStr(Extended value, const TFormatSettings &settings)
{
    return detail::floatToStr(value, settings, detail::Digits::fastest);
}

namespace detail {

QString formatFloat(const QString &mask, Extended value, const TFormatSettings &settings, Digits digits)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    if (mask.isEmpty())
        return floatToStr(value, settings, digits);
    const ParsedMask &parsed = parsedMask(mask);
    const QList<QStringView> &sections = parsed.sections;
    // An empty or missing section falls back to the first one; an empty
    // first section leaves the number to FloatToStr.
    auto sectionIndex = [&](int wanted) {
        return wanted < sections.size() && !sections.at(wanted).isEmpty() ? wanted : 0;
    };
    int index = sectionIndex(value == 0 ? 2 : (value < 0 ? 1 : 0));
    if (sections.at(index).isEmpty())
        return floatToStr(value, settings, digits);
    const MaskLayout *layout = &parsed.layouts[index];

    Decimal d = toDecimal(value, kMaskDigits, digits);
    if (layout->scientific()) {
        if (layout->intPlaces + layout->decPlaces > 0)
            roundDigits(d, layout->intPlaces + layout->decPlaces);
    } else {
        if (d.exponent > kMaskMaxIntegerDigits)
            return floatToStr(value, settings, digits);
        roundDecimals(d, layout->decPlaces);
    }
    // A number that rounds to zero under its section is written as zero.
    if (d.isZero() && index != sectionIndex(2)) {
        index = sectionIndex(2);
        if (sections.at(index).isEmpty())
            return floatToStr(value, settings, digits);
        layout = &parsed.layouts[index];
    }
    const bool negative = value < 0 && index == 0 && !d.isZero();
    return renderSection(sections.at(index), *layout, d, negative, settings);
}

QString floatToStr(Extended value, const TFormatSettings &settings, Digits digits)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    Decimal d = toDecimal(value, kConversionDigits, digits);
    roundDigits(d, kGeneralDigits);
    return generalText(d, value < 0, kGeneralDigits, settings.DecimalSeparator);
}

} // namespace detail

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
