#pragma once

#include "platform/data/DataTypes.h"
#include "platform/data/Params.h"
#include "platform/variant/Variant.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace appserver {

// A parameter of a known statement, with the type its value is bound as.
struct ParamSpec
{
    QString name;
    data::TFieldType type = data::ftUnknown;
};

// A statement the server agrees to run, exactly as its clients send it, and
// its parameters.
struct KnownStatement
{
    QString text;
    std::vector<ParamSpec> params;
};

// The providers whose clients send their own statement, each with the
// statements it accepts ("DtsPNmEmple", ..., "DtsPTemporal"). The server's
// own providers ("DtsPGnRgpro", "DtsPGnDloge") are not listed here.
QStringList statementProviders();

// The statement of `provider` (names compare without regard to ASCII case)
// whose text equals `commandText` once white space is folded
// (data::sql::normalizeWhitespace); otherwise case and every character
// count. nullptr when the provider has no such statement or is not listed.
const KnownStatement *findProviderStatement(const QString &provider, const QString &commandText);

// The registered statements of `provider`, nullptr when it is not listed.
const std::vector<KnownStatement> *providerStatements(const QString &provider);

// The deletions "EjecutarSQL" runs, compared the same way; nullptr for any
// other text. Their parameters are listed in the order they appear in the
// text, typed by their names' prefixes.
const KnownStatement *findDeletion(const QString &statement);
const std::vector<KnownStatement> &deletions();

// The type a parameter name's prefix declares: PSM small integer, PIN
// integer, PST string, PDT date-time; ftUnknown for any other name.
data::TFieldType typeOfPrefixedName(const QString &name);

// The value converted to the declared type, as the server binds it: Empty
// and Null give Null; a text becomes varOleStr, a date keeps its day only.
// Raises rtl::Exception ("Parámetro X: ...") when the value does not convert
// (a text that is no number, a number outside a small integer, an array).
variant::Variant bindValue(const QString &name, data::TFieldType type, const variant::Variant &value);

// The parameters of `specs` with their declared types, each valued by
// `valueOf(name)` through bindValue.
data::TParams bindParams(const std::vector<ParamSpec> &specs,
                         const std::function<variant::Variant(const QString &)> &valueOf);

} // namespace appserver
