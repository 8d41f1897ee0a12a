// FormatFloat: a number through a mask of up to three sections (positive;
// negative; zero) of digit placeholders, literal text and scientific
// notation, from the digits FloatDigits.cpp makes.

#include "Numbers.h"
#include "Numbers_p.h"

#include <QList>
#include <QStringView>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace rtl {

namespace detail {

namespace {

// FormatFloat keeps 17 digits of the exact value, and leaves its mask for
// FloatToStr beyond 17 integer digits.
constexpr int kMaskDigits = 17;
constexpr int kMaskMaxIntegerDigits = 17;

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
    int intPlaces = 0; // '0' and '#' before the decimal point
    int minInt = 0;    // of them, those from the first '0' on
    int decPlaces = 0; // '0' and '#' after the point
    int minDec = 0;    // up to the last '0' after the point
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
    QString mask; // holds the text the views below point into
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

} // namespace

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

} // namespace detail

QString FormatFloat(const QString &mask, Extended value)
{
    return FormatFloat(mask, value, FormatSettings());
}

QString FormatFloat(const QString &mask, Extended value, const TFormatSettings &settings)
{
    return detail::formatFloat(mask, value, settings, detail::Digits::fastest);
}

} // namespace rtl
