// The decimal digits of a float and the text buffer that FloatToStr, FormatFloat and Format's float directives share.
#pragma once

// What the float-to-text units share: Format's float directives for
// Strings.cpp, and the decimal digits of a float for FloatToStr
// (FloatDigits.cpp) and FormatFloat's masks (FormatFloat.cpp).

#include "Numbers.h"

#include <QChar>
#include <QLatin1StringView>
#include <QString>
#include <QVarLengthArray>

namespace rtl::detail {

// How a number becomes decimal digits: `fastest` converts a value that is
// exactly a double as a double, `extended` always as an Extended. Both give
// the same digits; tests hold them against each other.
enum class Digits { fastest, extended };

// One of Format's float directives (type 'e', 'f', 'g', 'n' or 'm', lower
// case) with its precision, -1 when the directive has none.
QString formatFloatDirective(char type, Extended value, int precision, const TFormatSettings &settings,
                             Digits digits = Digits::fastest);

// FormatFloat and FloatToStr with the digits made as asked.
QString formatFloat(const QString &mask, Extended value, const TFormatSettings &settings, Digits digits);
QString floatToStr(Extended value, const TFormatSettings &settings, Digits digits);

// Enough digits of the exact binary value for rounding it halves up: a value
// this close to a half without being one does not exist in practice.
constexpr int kExactDigits = 40;

// A finite number as decimal text: value = 0.digits x 10^exponent. The
// digits live in the object: formatting one number allocates only its text.
struct Decimal
{
    char digits[kExactDigits]; // no leading or trailing zeros
    int size = 0;              // 0 for zero
    int exponent = 0;

    bool isZero() const { return size == 0; }
    // The significant digit at index i, '0' past either end.
    char at(int i) const { return i >= 0 && i < size ? digits[i] : '0'; }
};

// The magnitude of a finite value rounded to `significant` digits, halves
// away from zero.
Decimal toDecimal(Extended value, int significant, Digits digits);
// Keeps the first `count` significant digits, halves away from zero.
void roundDigits(Decimal &d, int count);
// Rounds to `decimals` places after the point, halves away from zero.
void roundDecimals(Decimal &d, int decimals);
// "NAN", "INF" or "-INF".
QString nonFinite(Extended value);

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

inline void appendDigit(TextOut &out, char digit)
{
    out += QLatin1Char(digit);
}

} // namespace rtl::detail
