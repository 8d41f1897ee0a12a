// The statements the server agrees to run, as its clients send them, with their parameters' types and scopes.
#include "StatementRegistry.h"

#include "platform/data/SqlText.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <map>

using namespace Qt::StringLiterals;
using data::TFieldType;
using variant::Variant;

namespace appserver {

namespace {

// A client dataset's command text: its statement lines, each ended by a
// line break.
QString linesOf(std::initializer_list<QString> lines)
{
    // The last line gets its break too, so a condition appended to the result, as DtsPNmCcont
    // does, starts on a line of its own.
    QString text;
    for (const QString &line : lines)
        text += line + u"\r\n"_s;
    return text;
}

// One provider's name and the statements accepted under it. The registry keeps pointers to the
// elements of `statements`, so the vector must not change once those are taken.
struct ProviderStatements
{
    QString provider;
    std::vector<KnownStatement> statements;
};

// The candidate lists share their first five lines.
const QString kEmpleSelect =
    u"select c.cod_empl,b.nom_empl,b.ape_empl,c.nro_cont,c.tip_cont,c.fec_ingr,b.box_mail,c.cod_frep,c.fec_venc"_s;

// Builds the whole list once, for the registry's `providers` member. Each parameter is named as
// its placeholder in the text, without the colon, because bindParams creates the parameters from
// these names alone.
std::vector<ProviderStatements> makeProviders()
{
    using data::ftDate;
    using data::ftDateTime;
    using data::ftFloat;
    using data::ftSmallint;
    using data::ftString;

    // A `company` value is checked against the session's companies before it is bound; a `user`
    // value is replaced by the session's own user code (see scopedValue).
    constexpr ParamScope company = ParamScope::Company;
    constexpr ParamScope user = ParamScope::User;

    std::vector<ProviderStatements> providers;
    providers.push_back(
        {u"DtsPNmEmple"_s,
         {{linesOf({kEmpleSelect, u"from nm_contr c, bi_emple b"_s, u"where b.cod_empr=c.cod_empr and"_s,
                    u"b.cod_empl=c.cod_empl and"_s, u"c.ind_acti='A' and"_s, u"c.tip_cont='I' and"_s,
                    u"b.cod_empr = :cod_empr and"_s, u"c.fec_ingr = :FechaIni"_s, u"ORDER BY c.cod_frep,c.fec_venc"_s}),
           {{u"cod_empr"_s, ftSmallint, company}, {u"FechaIni"_s, ftDateTime}}}}});
    // Here both dates bound c.fec_venc, ends included, while DtsPNmEmple compares FechaIni with
    // c.fec_ingr. The CODTNOM condition only narrows when the value is not 1: with 1 it accepts
    // every non-null cod_tnom, with 2 it accepts all but 1.
    providers.push_back(
        {u"DtsPNmEmple2"_s,
         {{linesOf({kEmpleSelect, u"from nm_contr c, bi_emple b"_s, u"where b.cod_empr=c.cod_empr and"_s,
                    u"b.cod_empl=c.cod_empl and"_s, u"c.ind_acti='A' and"_s, u"c.tip_cont='F' and"_s,
                    u"b.cod_empr = :cod_empr and"_s, u"c.fec_venc BETWEEN :FechaIni and :FechaFin and"_s,
                    u"(c.cod_tnom= :CODTNOM or c.cod_tnom <> 1)"_s, u"ORDER BY c.cod_frep,c.fec_venc"_s}),
           {{u"cod_empr"_s, ftSmallint, company},
            {u"FechaIni"_s, ftDateTime},
            {u"FechaFin"_s, ftDateTime},
            {u"CODTNOM"_s, ftSmallint}}}}});
    // This company parameter is declared as text. It is still checked as a number first, then
    // bound in the declared type: company 7 goes to the database as '7'.
    providers.push_back({u"DtsPNmCvcon"_s,
                         {{linesOf({u"SELECT *"_s, u"FROM NM_CVCON"_s, u"WHERE COD_EMPR = :P_COD_EMPR"_s,
                                    u"  AND TIP_PERI = :P_TIP_PERI"_s}),
                           {{u"P_COD_EMPR"_s, ftString, company}, {u"P_TIP_PERI"_s, ftString}}}}});
    // FECALEN is an ftDate, so bindValue drops the time of day and a moment in the afternoon still
    // asks for its calendar day.
    providers.push_back({u"DtsPGnCalen"_s,
                         {{linesOf({u"select ind_labo from gn_calen "_s, u"where "_s, u"cod_empr = :CODEMPR and"_s,
                                    u"fec_cale = :FECALEN "_s}),
                           {{u"CODEMPR"_s, ftSmallint, company}, {u"FECALEN"_s, ftDate}}}}});
    // All joins are inner: a contract whose employee or bi_cargo row is missing gives no row, and
    // an employee with two active contracts gives two.
    providers.push_back(
        {u"DtsPNmContr"_s,
         {{linesOf({u"Select b.nom_empl,b.ape_empl,r.nom_carg,c.fec_venc,c.cod_frep"_s, u"from"_s,
                    u"bi_emple b, nm_contr c, bi_cargo r"_s, u"where"_s, u"c.cod_empr=b.cod_empr and"_s,
                    u"c.cod_empr=r.cod_empr and"_s, u"c.cod_carg=r.cod_carg and"_s, u"c.cod_empl=b.cod_empl and"_s,
                    u"c.cod_empr= :CODEMPR and"_s, u"c.cod_empl= :CODEMPL and"_s, u"c.ind_acti='A'"_s}),
           {{u"CODEMPR"_s, ftSmallint, company}, {u"CODEMPL"_s, ftFloat}}}}});
    // The active contracts "of all companies" the client asks for: of all
    // the companies its user may work for.
    {
        const QString contracts = linesOf(
            {u"select c.cod_empl,b.nom_empl,b.ape_empl,c.nro_cont,c.tip_cont,c.cod_ccos,c.ind_acti,"_s,
             u"c.cod_tnom,c.cod_gpro"_s, u"from nm_contr c, bi_emple b"_s, u"where b.cod_empr=c.cod_empr and"_s,
             u"b.cod_empl=c.cod_empl and"_s, u"c.ind_acti='A'"_s});
        // `text` stays exactly what the client sends, since it is what incoming commands are
        // matched against; the restriction lives apart in scopedText.
        KnownStatement statement{contracts, {}};
        // The condition is simply appended, which works because the WHERE clause ends the text. An
        // ORDER BY added to the lines above would put it in the wrong place.
        statement.scopedText = contracts
            + u" and c.cod_empr in (select u.cod_empr from gn_usemp u"
              u" where upper(rtrim(u.cod_usua)) = upper(rtrim(:PST_COD_USUA)))"_s;
        // The client knows nothing of this parameter, so it is kept out of `params`. Its User
        // scope fills it from the session and also makes the statement count as scoped.
        statement.scopeParams = {{u"PST_COD_USUA"_s, ftString, user}};
        providers.push_back({u"DtsPNmCcont"_s, {statement}});
    }
    // With the User scope the code the client sends is ignored, so a session reads the mailbox
    // columns of its own user and of nobody else.
    providers.push_back(
        {u"DtsPGnUsuar"_s,
         {{linesOf({u"select cod_usua, usu_mbox, pas_mbox from gn_usuar"_s, u"where cod_usua = :codusua"_s}),
           {{u"codusua"_s, ftString, user}}}}});
    providers.push_back({u"DtsPBoxMail"_s,
                         {{linesOf({u"select box_mail from bi_emple "_s, u"where "_s, u"cod_empr= :CODEMPR and"_s,
                                    u"cod_empl= :CODEMPL"_s}),
                           {{u"CODEMPR"_s, ftSmallint, company}, {u"CODEMPL"_s, ftFloat}}}}});
    providers.push_back(
        {u"DtsPGnInfno"_s,
         {{linesOf({u"SELECT * FROM GN_INFNO"_s, u"WHERE COD_EMPR = :P_COD_EMPR"_s,
                    u"      AND COD_PROG = :P_COD_PROG"_s, u"      AND TIP_MAIL = :P_TIP_MAIL"_s}),
           {{u"P_COD_EMPR"_s, ftSmallint, company}, {u"P_COD_PROG"_s, ftString}, {u"P_TIP_MAIL"_s, ftString}}}}});
    // The program code is compared without regard to case here, unlike in DtsPGnInfno, where it
    // must match as stored.
    providers.push_back(
        {u"DtsPGnCorno"_s,
         {{linesOf({u"SELECT * FROM GN_CORNO"_s, u"WHERE COD_EMPR = :P_COD_EMPR"_s,
                    u"     AND lower(COD_PROG) = lower(:P_COD_PROG) "_s, u"     AND TIP_MAIL = :P_TIP_MAIL"_s}),
           {{u"P_COD_EMPR"_s, ftSmallint, company}, {u"P_COD_PROG"_s, ftString}, {u"P_TIP_MAIL"_s, ftString}}}}});
    // The shared library's country and division lists (rows of no company),
    // and the boss look-up of the contract list.
    const auto sharedList = [](const QString &line) {
        KnownStatement statement{linesOf({line}), {}};
        // These texts have no parameter to carry a scope; without this mark scoped() would answer
        // false for them.
        statement.shared = true;
        return statement;
    };
    // One provider with five accepted texts. The last, the boss look-up, is not marked shared: it
    // reads company rows and is scoped by its COD_EMPR.
    providers.push_back(
        {u"DtsPTemporal"_s,
         {sharedList(u"select * from gn_paise"_s),
          sharedList(u"select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0"_s),
          sharedList(
              u"select   cod_pais,cod_dpto,cod_mpio,nom_mpio from gn_divip where   cod_mpio  >  0 and cod_loca = 0"_s),
          sharedList(u"select cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio from gn_divip where cod_loca > 0"_s),
          {u"SELECT BD.* FROM NM_CONTR NC, BI_EMPLE BD WHERE BD.COD_EMPR = NC.COD_EMPR AND\t"
           u"BD.COD_EMPL = NC.COD_EMPL AND NC.COD_EMPR = :COD_EMPR AND NC.COD_EMPL = :COD_EMPL"_s,
           {{u"COD_EMPR"_s, ftSmallint, company}, {u"COD_EMPL"_s, ftFloat}}}}});
    return providers;
}

// The known texts folded once, beside the statements they stand for.
struct FoldedStatement
{
    QString folded;
    // Points into the registry's own vectors and is valid only while they are neither resized nor
    // moved.
    const KnownStatement *statement;
};

// Owns the known statements and two folded indexes that point into them. A copy would still point
// into the original, so the single instance in registry() is the one to use.
struct Registry
{
    // Initialised before the constructor's body runs, which the indexing there relies on.
    std::vector<ProviderStatements> providers = makeProviders();
    std::vector<KnownStatement> deletions;
    std::vector<std::pair<QString, std::vector<FoldedStatement>>> foldedProviders;
    std::vector<FoldedStatement> foldedDeletions;

    Registry()
    {
        // Each deletion with the scope of its parameters (named as in its text).
        const std::map<QString, ParamScope> logScope = {{u"PSM_COD_EMPR"_s, ParamScope::Company},
                                                        {u"PST_COD_USUA"_s, ParamScope::User}};
        const std::vector<std::pair<QString, std::map<QString, ParamScope>>> texts = {
            {u" DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND "
             u"(UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
             u"UPPER(RTRIM(:PST_COD_PROG))) "_s,
             logScope},
            {u" DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND "
             u"(UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
             u"UPPER(RTRIM(:PST_COD_PROG))) "_s,
             logScope},
            {u" DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO) AND   "
             u"     (UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER "
             u"(:PST_COD_PROG)) "_s,
             logScope},
        };
        for (const auto &[text, scopes] : texts) {
            KnownStatement statement{text, {}};
            // The parameters are derived from the text itself. For the first deletion,
            // PSM_COD_EMPR becomes a smallint of Company scope, PIN_RMT_LOGP an integer and
            // PST_COD_PROG a string of Value scope, and PST_COD_USUA a string of User scope.
            for (const QString &name : data::sql::parameterNames(text)) {
                // A name absent from the map falls back to Value, which binds the client's value
                // without any scope check. A new deletion must therefore list its company and user
                // parameters exactly as its text spells them.
                const auto scope = scopes.find(name);
                statement.params.push_back(
                    {name, typeOfPrefixedName(name), scope == scopes.end() ? ParamScope::Value : scope->second});
            }
            deletions.push_back(std::move(statement));
        }

        // Pointers are taken only now that `deletions` is complete, since a later push_back could
        // move its elements. The loops must go by reference: a copy would leave pointers to a dead
        // object.
        for (const ProviderStatements &p : providers) {
            std::vector<FoldedStatement> folded;
            for (const KnownStatement &s : p.statements)
                folded.push_back({data::sql::normalizeWhitespace(s.text), &s});
            foldedProviders.emplace_back(p.provider, std::move(folded));
        }
        for (const KnownStatement &s : deletions)
            foldedDeletions.push_back({data::sql::normalizeWhitespace(s.text), &s});
    }
};

// Built on first use, which C++ makes safe among threads, and read-only afterwards. Pointers and
// references handed out from it stay valid until the program ends.
const Registry &registry()
{
    static const Registry instance;
    return instance;
}

// Folds the incoming text the same way as the registered ones and compares whole texts, so a
// command with anything added or left out is not found. Gives null when nothing matches.
const KnownStatement *findFolded(const std::vector<FoldedStatement> &statements, const QString &text)
{
    const QString folded = data::sql::normalizeWhitespace(text);
    for (const FoldedStatement &s : statements) {
        if (s.folded == folded)
            return s.statement;
    }
    return nullptr;
}

// Being noreturn lets bindValue end with a call to it and no return value.
[[noreturn]] void refuseValue(const QString &name, const QString &reason)
{
    throw rtl::Exception(u"Parámetro "_s + name + u": "_s + reason);
}

} // namespace

QStringList statementProviders()
{
    QStringList names;
    for (const ProviderStatements &p : registry().providers)
        names.append(p.provider);
    return names;
}

// The first provider whose name matches, ignoring case, decides: a text registered under another
// provider is not found. Null means either an unknown provider or an unknown text;
// providerStatements tells the two apart.
const KnownStatement *findProviderStatement(const QString &provider, const QString &commandText)
{
    for (const auto &[name, statements] : registry().foldedProviders) {
        if (rtl::SameText(name, provider))
            return findFolded(statements, commandText);
    }
    return nullptr;
}

const std::vector<KnownStatement> *providerStatements(const QString &provider)
{
    for (const ProviderStatements &p : registry().providers) {
        if (rtl::SameText(p.provider, provider))
            return &p.statements;
    }
    return nullptr;
}

const KnownStatement *findDeletion(const QString &statement)
{
    return findFolded(registry().foldedDeletions, statement);
}

const std::vector<KnownStatement> &deletions()
{
    return registry().deletions;
}

namespace {

// The run's key: its company (one of the user's), its process number, the
// session's user and the program.
std::vector<ParamSpec> runKeyParams()
{
    return {{u"PIN_RMT_IPRO"_s, data::ftInteger},
            {u"PSM_COD_EMPR"_s, data::ftSmallint, ParamScope::Company},
            {u"PST_COD_USUA"_s, data::ftString, ParamScope::User},
            {u"PST_COD_PROG"_s, data::ftString}};
}

} // namespace

// Leaves a row with RES_RGPR 'D' under the run's key, which stopMarkStatement counts. The two must
// agree on that letter and on the key. The registered deletion on GN_RGPRO goes by the same key,
// so it removes this mark along with the run's other rows.
const KnownStatement &stopRequestStatement()
{
    static const KnownStatement statement{
        u"INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, COD_PROG, RES_RGPR, "
        u"DES_RGPR, FEC_RGPR, NUM_RGPR) VALUES (:PIN_RMT_IPRO, :PSM_COD_EMPR, 0, '', 0, :PST_COD_USUA, "
        u":PST_COD_PROG, 'D', 'Detención solicitada', :PDT_FEC_RGPR, 0)"_s,
        [] {
            std::vector<ParamSpec> params = runKeyParams();
            params.push_back({u"PDT_FEC_RGPR"_s, data::ftDateTime});
            return params;
        }()};
    return statement;
}

// COUNT(*) gives one row even when nothing matches: 0 means no stop was requested, and repeated
// requests may count above 1.
const KnownStatement &stopMarkStatement()
{
    static const KnownStatement statement{
        u"SELECT COUNT(*) FROM GN_RGPRO WHERE RMT_IPRO = :PIN_RMT_IPRO AND COD_EMPR = :PSM_COD_EMPR "
        u"AND UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)) "
        u"AND UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG)) AND RES_RGPR = 'D'"_s,
        runKeyParams()};
    return statement;
}

// The first three letters, in either case, give the type: PSM_COD_EMPR is a smallint, PDT_FEC_RGPR
// a date and time. Other prefixes give ftUnknown, for which bindValue refuses every value but
// null.
TFieldType typeOfPrefixedName(const QString &name)
{
    const QString prefix = rtl::UpperCase(name.left(3));
    if (prefix == u"PSM")
        return data::ftSmallint;
    if (prefix == u"PIN")
        return data::ftInteger;
    if (prefix == u"PST")
        return data::ftString;
    if (prefix == u"PDT")
        return data::ftDateTime;
    return data::ftUnknown;
}

// Converts a client's value to the declared type or raises an error naming the parameter. Nulls
// are let through first, whatever the type.
Variant bindValue(const QString &name, TFieldType type, const Variant &value)
{
    if (value.isEmptyOrNull())
        return Variant::Null();
    if (value.isArray())
        refuseValue(name, u"se esperaba un valor y llegó un arreglo"_s);
    // PostgreSQL cannot hold it, and its driver would cut the statement there.
    if (value.isString() && value.toString().contains(QChar(u'\0')))
        refuseValue(name, u"el texto contiene el carácter nulo (código 0), que la base de datos no admite"_s);
    try {
        switch (type) {
        case data::ftSmallint:
            return Variant(value.toSmallint());
        case data::ftInteger:
            return Variant(value.toInteger());
        case data::ftFloat:
            return Variant(value.toDouble());
        case data::ftDate:
            return Variant::fromDate(rtl::DateOf(value.toDate()));
        case data::ftDateTime:
            return Variant::fromDate(value.toDate());
        case data::ftString:
            return Variant::fromOleStr(value.toString());
        // Leaves the try before refusing. Raised inside it, the refusal would be caught below and
        // get the "Parámetro" prefix twice.
        default:
            break;
        }
    } catch (const rtl::Exception &e) {
        refuseValue(name, e.Message());
    }
    refuseValue(name, u"tipo no admitido"_s);
}

QString companyRefusal(const QString &userCode, std::int64_t company)
{
    return u"El usuario "_s + userCode + u" no puede trabajar en la empresa "_s + QString::number(company);
}

// Shortens a name for use in a message. One of 100 characters becomes its first 64 followed by "…
// (100 caracteres)"; one of exactly 64 is left whole.
QString clippedName(const QString &name)
{
    constexpr qsizetype kLongest = 64;
    if (name.size() <= kLongest)
        return name;
    qsizetype cut = kLongest;
    // A high surrogate in the last place kept would lose its other half, so the cut moves back to
    // 63.
    if (name.at(cut - 1).isHighSurrogate())
        --cut;
    return name.left(cut) + u"… ("_s + QString::number(name.size()) + u" caracteres)"_s;
}

// The client's parameters followed by those the server adds for scopedText. For DtsPNmCcont that
// is PST_COD_USUA alone.
std::vector<ParamSpec> KnownStatement::executedParams() const
{
    std::vector<ParamSpec> all = params;
    all.insert(all.end(), scopeParams.begin(), scopeParams.end());
    return all;
}

// True when the statement is shared or at least one executed parameter is tied to the session. It
// looks at scopeParams too, without which DtsPNmCcont would seem unscoped.
bool KnownStatement::scoped() const
{
    if (shared)
        return true;
    for (const ParamSpec &spec : executedParams()) {
        if (spec.scope != ParamScope::Value)
            return true;
    }
    return false;
}

// Deletions are listed under the name EjecutarSQL, after the providers' statements. The two stop
// statements are not in the registry and so not in this list.
std::vector<std::pair<QString, const KnownStatement *>> registeredStatements()
{
    std::vector<std::pair<QString, const KnownStatement *>> all;
    for (const ProviderStatements &p : registry().providers) {
        for (const KnownStatement &s : p.statements)
            all.emplace_back(p.provider, &s);
    }
    for (const KnownStatement &s : registry().deletions)
        all.emplace_back(u"EjecutarSQL"_s, &s);
    return all;
}

namespace {

Variant scopedValue(const ParamSpec &spec, const Variant &value, const SessionScope &scope)
{
    switch (spec.scope) {
    case ParamScope::Value:
        break;
    case ParamScope::User:
        return bindValue(spec.name, spec.type, Variant(scope.userCode));
    case ParamScope::Company: {
        // A null company skips the check; in a comparison such as COD_EMPR = :PSM_COD_EMPR it
        // matches no row.
        if (value.isEmptyOrNull())
            return Variant::Null();
        // Read as a 32-bit integer even where the parameter is a smallint, so that company 70000
        // reaches the check and is refused by its number.
        const std::int32_t company = bindValue(spec.name, data::ftInteger, value).toInteger();
        // A scope without a mayWorkFor function refuses every company.
        if (!scope.mayWorkFor || !scope.mayWorkFor(company))
            throw rtl::Exception(companyRefusal(scope.userCode, company));
        // The value checked is the value bound, whatever form it came in.
        return bindValue(spec.name, spec.type, Variant(company));
    }
    }
    return bindValue(spec.name, spec.type, value);
}

} // namespace

// Builds the parameters in the order of `specs`. valueOf is asked for every name, also those of
// User scope whose answer is then ignored, so it must cope with names the client never sent. Any
// refused value raises, and no partial list is returned.
data::TParams bindParams(const std::vector<ParamSpec> &specs, const std::function<Variant(const QString &)> &valueOf,
                         const SessionScope &scope)
{
    data::TParams params;
    for (const ParamSpec &spec : specs) {
        data::TParam &param = params.CreateParam(spec.type, spec.name, data::ptInput);
        param.setValue(scopedValue(spec, valueOf(spec.name), scope));
        // setValue takes the type from the value; the declared type decides.
        param.setDataType(spec.type);
    }
    return params;
}

} // namespace appserver
