// Statement texts: parameter markers, their positional form, the driver's {IF ...} escapes, markers in comments.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace data::sql {

// Parameter markers ":NAME" in a statement, by order of first appearance,
// each name once (names compare without regard to ASCII case). Text inside
// quotes ('...', "...", [...]), comments (-- to the end of the line, /* */),
// "::" casts and ":=" are not markers. A name is a letter or "_" followed by
// letters, digits and "_".
QStringList parameterNames(const QString &statement);

// The statement with every marker replaced by "?" and, in order, the name
// each "?" stands for (a name used twice appears twice).
struct PositionalStatement
{
    QString text;
    std::vector<QString> markers;
};
PositionalStatement toPositional(const QString &statement);

// The statement with every ':' and '?' inside comments replaced by a blank.
// QtSql looks for parameter markers in comments too, and PostgreSQL then
// refuses the statement for a parameter it cannot type.
QString blankMarkersInComments(const QString &statement);

// The "?" markers of a positional statement (outside quotes and comments)
// replaced in order by the given texts. Raises EDatabaseError when their
// number differs from the number of markers.
QString substituteMarkers(const QString &positionalText, const QStringList &literals);

// The data-access library's conditional escapes: "{IF MSSQL} text {FI}"
// keeps text only when the connection's driver identifier is MSSQL
// (identifiers compare without regard to case; several may be listed,
// "{IF MSSQL,ORA}"). Escapes may not nest. Text in quotes is left alone.
// An {IF} without {FI} raises data::EDatabaseError.
QString expandEscapes(const QString &statement, const QString &driverId);

// A plain SQL identifier: a letter or "_", then letters, digits, "_", at
// most 128 characters. Used where a name is written into a statement text.
bool isPlainIdentifier(const QString &name);

// The first table named after the first FROM outside quotes and comments
// ("GN_DLOGE", "dbo.GN_DLOGE"), as written; empty when there is none.
QString tableOfSelect(const QString &statement);

// White space runs folded to one blank and trimmed; quoted text kept as it
// is. For comparing a statement with a known text.
QString normalizeWhitespace(const QString &statement);

} // namespace data::sql
