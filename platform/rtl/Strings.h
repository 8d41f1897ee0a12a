// The runtime's string helpers: Trim, UpperCase of a-z only, CompareText, and Format with its directives.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <variant>

namespace rtl {

// Trimming removes every UTF-16 unit <= U+0020 (blanks and control
// characters), never Unicode spaces such as U+00A0.
QString Trim(const QString &s);
// Trim without a copy: the part of the text that Trim keeps.
QStringView TrimView(QStringView s);
QString TrimLeft(const QString &s);
QString TrimRight(const QString &s);

// Case folding of the ASCII letters only; accented letters stay as they are.
QString UpperCase(const QString &s);
QString LowerCase(const QString &s);
QChar UpCase(QChar c);

// Case-insensitive comparison of the ASCII letters (<0, 0, >0 by UTF-16 unit).
int CompareText(const QString &a, const QString &b);
bool SameText(const QString &a, const QString &b);

// One argument of Format: an integer, a floating-point number or a text.
using FormatArg = std::variant<std::int64_t, long double, QString>;

// The runtime's Format for the forms the system uses:
//   %s  text (precision cuts it), %d integer (precision = minimum digits,
//   so "%.3d" of 1 gives "001"), %x/%X hexadecimal, %u unsigned,
//   %f %e %g %n %m floating point, %% a percent sign,
//   with an optional index "n:", a "-" for left justification, a width and a
//   precision, "*" taking either from the arguments.
// A directive that does not match its argument's kind, or a missing
// argument, raises EConvertError ("Format '...' invalid or incompatible with
// argument").
QString Format(const QString &format, std::initializer_list<FormatArg> args);

QString IntToStr(std::int64_t value);

} // namespace rtl
