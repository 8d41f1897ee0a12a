// The runtime's trimming, ASCII-only case folding and comparison, IntToStr, and Format's directive parser.
#include "Strings.h"

#include "Exceptions.h"
#include "FormatSettings.h"
#include "Numbers_p.h"

#include <algorithm>
#include <limits>
#include <variant>

using namespace Qt::StringLiterals;

namespace rtl {

namespace {

bool isBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

// Only a to z are shifted; every other unit, accented letters included, comes back unchanged.
char16_t upperAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

char16_t lowerAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Reads Format's directives one by one and raises the runtime's error for
// anything it cannot pair with an argument.
class Formatter
{
public:
    Formatter(const QString &format, std::initializer_list<FormatArg> args)
        : m_format(format)
        , m_args(args)
    {
    }

    // Copies plain text and hands each "%" to directive(), which moves m_pos past what it reads. A
    // "%" at the very end finds no type letter there and raises the error.
    QString run()
    {
        QString out;
        out.reserve(m_format.size());
        while (m_pos < m_format.size()) {
            const QChar c = m_format.at(m_pos++);
            if (c != u'%') {
                out += c;
                continue;
            }
            if (m_pos < m_format.size() && m_format.at(m_pos) == u'%') {
                out += u'%';
                ++m_pos;
                continue;
            }
            out += directive();
        }
        return out;
    }

private:
    [[noreturn]] void fail() const
    {
        throw EConvertError(u"Format '%1' invalid or incompatible with argument"_s.arg(m_format));
    }

    const FormatArg &nextArg()
    {
        // This check also catches an explicit index that points past the last argument, because
        // directive() stores the index untested.
        if (m_next >= m_args.size())
            fail();
        return m_args.begin()[m_next++];
    }

    // Digits, or "*" to take the number from the next argument; -1 when
    // neither is there.
    int number()
    {
        if (m_pos < m_format.size() && m_format.at(m_pos) == u'*') {
            ++m_pos;
            const auto *value = std::get_if<std::int64_t>(&nextArg());
            if (!value)
                fail();
            // A number from an argument that is negative or too large for int counts as not given.
            if (*value < 0 || *value > std::numeric_limits<int>::max())
                return -1;
            return static_cast<int>(*value);
        }
        // Starting at -1 keeps "no digits" apart from an explicit 0. The cap stops a long run of
        // digits from overflowing int.
        int value = -1;
        while (m_pos < m_format.size() && m_format.at(m_pos) >= u'0' && m_format.at(m_pos) <= u'9') {
            const int digit = m_format.at(m_pos).unicode() - u'0';
            value = value < 0 ? digit : std::min(value * 10 + digit, 1'000'000);
            ++m_pos;
        }
        return value;
    }

    // One directive after its "%": [index ":"] ["-"] [width] ["." precision] type.
    QString directive()
    {
        bool left = false;
        // This first number can be an index or a width, and only a following ":" tells which. In
        // "%1:5d" the 1 selects the argument and 5 is then read as the width; in "%5d" the 5 is
        // already the width.
        int width = number();
        if (width >= 0 && m_pos < m_format.size() && m_format.at(m_pos) == u':') {
            // Later directives go on from here: "%1:s %s" uses arguments 1 and 2, counted from 0.
            m_next = static_cast<size_t>(width);
            ++m_pos;
            width = -1;
        }
        if (width < 0) {
            if (m_pos < m_format.size() && m_format.at(m_pos) == u'-') {
                left = true;
                ++m_pos;
            }
            width = number();
        }
        int precision = -1;
        if (m_pos < m_format.size() && m_format.at(m_pos) == u'.') {
            ++m_pos;
            // A "." without digits means precision 0, whereas no "." at all leaves -1, meaning
            // none was given.
            precision = std::max(number(), 0);
        }
        if (m_pos >= m_format.size())
            fail();
        const char16_t type = lowerAscii(m_format.at(m_pos++).unicode());
        // The value is taken after width and precision, so "%*.*f" uses up three arguments in that
        // order.
        const FormatArg &arg = nextArg();

        QString text;
        switch (type) {
        case u'd': {
            const auto *value = std::get_if<std::int64_t>(&arg);
            if (!value)
                fail();
            // Negating as unsigned also works for the lowest 64-bit value. The sign is put on
            // after the zeros, so "%.3d" of -1 gives "-001".
            QString digits = QString::number(*value < 0 ? 0 - static_cast<std::uint64_t>(*value)
                                                        : static_cast<std::uint64_t>(*value));
            if (precision > digits.size())
                digits = digits.rightJustified(precision, u'0');
            text = *value < 0 ? u'-' + digits : digits;
            break;
        }
        case u'u':
        case u'x': {
            const auto *value = std::get_if<std::int64_t>(&arg);
            if (!value)
                fail();
            // A negative value that fits 32 bits is an Integer on the
            // runtime and shows its 32-bit pattern.
            const bool narrow = *value >= std::numeric_limits<std::int32_t>::min();
            const std::uint64_t bits = *value < 0 && narrow ? static_cast<std::uint32_t>(*value)
                                                            : static_cast<std::uint64_t>(*value);
            text = type == u'u' ? QString::number(bits) : QString::number(bits, 16).toUpper();
            if (precision > text.size())
                text = text.rightJustified(precision, u'0');
            break;
        }
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm': {
            const auto *value = std::get_if<long double>(&arg);
            if (!value)
                fail();
            // A precision of -1 is passed on as it is, and the separators come from the global
            // format settings.
            text = detail::formatFloatDirective(static_cast<char>(type), *value, precision, FormatSettings());
            break;
        }
        case u's': {
            const auto *value = std::get_if<QString>(&arg);
            if (!value)
                fail();
            text = precision >= 0 ? value->left(precision) : *value;
            break;
        }
        default:
            fail();
        }
        // The width is a minimum: a longer text is not cut.
        if (width > text.size())
            text = left ? text.leftJustified(width, u' ') : text.rightJustified(width, u' ');
        return text;
    }

    // Both the format and the argument list are only referred to, so a Formatter must not outlive
    // the call that made it. Format runs it within one expression.
    const QString &m_format;
    std::initializer_list<FormatArg> m_args;
    qsizetype m_pos = 0;
    size_t m_next = 0;
};

} // namespace

QString Trim(const QString &s)
{
    const QStringView kept = TrimView(s);
    // A text with nothing to trim is shared, not copied.
    return kept.size() == s.size() ? s : kept.toString();
}

// The view points into the caller's text and must not outlive it. For a text of blanks only, the
// first loop runs up to `end` and the result is empty.
QStringView TrimView(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s.at(begin)))
        ++begin;
    while (end > begin && isBlank(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

QString TrimLeft(const QString &s)
{
    qsizetype begin = 0;
    while (begin < s.size() && isBlank(s.at(begin)))
        ++begin;
    return s.mid(begin);
}

QString TrimRight(const QString &s)
{
    qsizetype end = s.size();
    while (end > 0 && isBlank(s.at(end - 1)))
        --end;
    return s.left(end);
}

namespace {

// `s` with `convert` applied to every unit; a text it leaves as it is comes
// back shared, without a copy.
template<typename Convert>
QString convertAscii(const QString &s, Convert convert)
{
    const QChar *units = s.constData();
    qsizetype first = 0;
    // Searches through the read-only pointer, which does not detach the shared string. Units
    // before `first` need no change, so the rewrite can start there.
    while (first < s.size() && convert(units[first].unicode()) == units[first].unicode())
        ++first;
    if (first == s.size())
        return s;
    QString out = s;
    // data() makes `out` a copy of its own here, so `s` keeps its contents.
    QChar *data = out.data();
    for (qsizetype i = first; i < out.size(); ++i)
        data[i] = QChar(convert(data[i].unicode()));
    return out;
}

} // namespace

QString UpperCase(const QString &s)
{
    return convertAscii(s, upperAscii);
}

QString LowerCase(const QString &s)
{
    return convertAscii(s, lowerAscii);
}

QChar UpCase(QChar c)
{
    return QChar(upperAscii(c.unicode()));
}

int CompareText(const QString &a, const QString &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        // Letters are compared as capitals, which places "_" (5F) after all of them. If the common
        // part is equal, the shorter text comes first: "ab" before "abc" gives -1.
        const int diff = upperAscii(a.at(i).unicode()) - upperAscii(b.at(i).unicode());
        if (diff != 0)
            return diff;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool SameText(const QString &a, const QString &b)
{
    // Texts of different length cannot be equal, so the size test spares the comparison.
    return a.size() == b.size() && CompareText(a, b) == 0;
}

QString Format(const QString &format, std::initializer_list<FormatArg> args)
{
    return Formatter(format, args).run();
}

QString IntToStr(std::int64_t value)
{
    return QString::number(value);
}

} // namespace rtl
