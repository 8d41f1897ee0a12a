// The registry of known statements: providers' texts, deletions and candidate lists, each narrowed to the session.
#pragma once

#include "platform/data/DataTypes.h"
#include "platform/data/Params.h"
#include "platform/variant/Variant.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace appserver {

// Whose rows a parameter selects. The server checks a company against the
// companies the session's user may work for (GN_USEMP) and binds the
// session's user to a user parameter, whatever the client sent for it.
enum class ParamScope { Value, Company, User };

// A parameter of a known statement, with the type its value is bound as.
struct ParamSpec
{
    ParamSpec() = default;
    ParamSpec(QString name_, data::TFieldType type_, ParamScope scope_ = ParamScope::Value)
        : name(std::move(name_))
        , type(type_)
        , scope(scope_)
    {
    }

    QString name;
    data::TFieldType type = data::ftUnknown;
    ParamScope scope = ParamScope::Value;
};

// A statement the server agrees to run, exactly as its clients send it, and
// its parameters.
//
// Every statement says how its rows are narrowed to the session: by a
// company or user parameter, by a scoped text (the form the server runs in
// its place, with the session parameters that form adds), or as rows every
// company and user shares (`shared`, the political divisions).
struct KnownStatement
{
    KnownStatement() = default;
    KnownStatement(QString text_, std::vector<ParamSpec> params_)
        : text(std::move(text_))
        , params(std::move(params_))
    {
    }

    QString text;
    std::vector<ParamSpec> params;
    QString scopedText;
    std::vector<ParamSpec> scopeParams;
    bool shared = false;

    // What the server runs, and with which parameters.
    const QString &executedText() const { return scopedText.isEmpty() ? text : scopedText; }
    std::vector<ParamSpec> executedParams() const;
    // Whether the declaration narrows the rows to the session at all.
    bool scoped() const;
};

// What a session may see: the user it logged in as and the companies that
// user may work for.
struct SessionScope
{
    QString userCode;
    // Without it no company passes.
    std::function<bool(std::int32_t company)> mayWorkFor;
};

// Every statement the server runs for its clients' texts, for checks over
// the whole registry: the providers' and the deletions.
std::vector<std::pair<QString, const KnownStatement *>> registeredStatements();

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

// Stopping a run: "DetenerProceso" leaves a mark row (RES_RGPR 'D') in the
// run's process register, keyed like the run's own rows, and "Procesar"
// counts the marks of its run between employees. In the database, so that
// a stop reaches the run whichever session or daemon carries it.
const KnownStatement &stopRequestStatement();
const KnownStatement &stopMarkStatement();

// The type a parameter name's prefix declares: PSM small integer, PIN
// integer, PST string, PDT date-time; ftUnknown for any other name.
data::TFieldType typeOfPrefixedName(const QString &name);

// The value converted to the declared type, as the server binds it: Empty
// and Null give Null; a text becomes varOleStr, a date keeps its day only.
// Raises rtl::Exception ("Parámetro X: ...") when the value does not convert
// (a text that is no number, a number outside a small integer, an array).
variant::Variant bindValue(const QString &name, data::TFieldType type, const variant::Variant &value);

// The parameters of `specs` with their declared types, each valued by
// `valueOf(name)` through bindValue, narrowed to `scope`: a user parameter
// gets the session's user, a company parameter must name a company the
// user may work for ("El usuario U no puede trabajar en la empresa N"
// otherwise; Null passes and matches nothing). The one place where the
// server enforces the scope of what it runs.
data::TParams bindParams(const std::vector<ParamSpec> &specs,
                         const std::function<variant::Variant(const QString &)> &valueOf, const SessionScope &scope);

// The refusal of a company outside the user's.
QString companyRefusal(const QString &userCode, std::int64_t company);

// A name the client sent, cut short enough to repeat in a refusal.
QString clippedName(const QString &name);

} // namespace appserver
