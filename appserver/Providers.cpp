// The providers' reads: registered statements bound by name, the server's own statements, the company and user scope.
#include "Providers.h"

#include "Session.h"
#include "StatementRegistry.h"
#include "notices/Deadlines.h"

#include "platform/data/SqlText.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <algorithm>
#include <iterator>
#include <limits>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace appserver {

namespace {

// A provider whose statement the server writes itself: a fixed selection
// by company and run number, narrowed by each string parameter that has a
// value.
struct OwnProvider
{
    // Looked up without regard to case; providerNames lists it as written here.
    QString name;
    // Has to end inside its WHERE clause, because runOwn appends the filter conditions, each
    // starting with " AND", and then the order straight after it.
    QString select;
    // Parameters named in the fixed selection. They go into the binding on every run, whether or
    // not the client sent them.
    std::vector<ParamSpec> keys;
    // Each parameter is paired with the one condition that names it. The two are added together or
    // left out together, so the statement never holds a placeholder without its parameter.
    std::vector<std::pair<ParamSpec, QString>> filters;
    // Starts with a blank, since it is joined directly to the last condition.
    QString orderBy;
};

// The list is built at the first call and lives until the program ends, so the pointers
// findOwnProvider hands out into it stay valid.
const std::vector<OwnProvider> &ownProviders()
{
    static const std::vector<OwnProvider> providers = {
        // The user is the session's, whatever the client sends (the progress
        // monitor sends none).
        {u"DtsPGnRgpro"_s,
         u"SELECT RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, COD_PROG, RES_RGPR, DES_RGPR, "
         u"FEC_RGPR, NUM_RGPR FROM GN_RGPRO WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_IPRO = :PIN_RMT_IPRO "
         u"AND UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA))"_s,
         {{u"PSM_COD_EMPR"_s, data::ftSmallint, ParamScope::Company},
          {u"PIN_RMT_IPRO"_s, data::ftInteger},
          {u"PST_COD_USUA"_s, data::ftString, ParamScope::User}},
         {{{u"PST_COD_PROG"_s, data::ftString}, u" AND UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))"_s}},
         // NULL keys sort differently per server; the blank key first everywhere.
         u" ORDER BY COALESCE(RES_RGPR, ''), COD_USUA, COD_PROG"_s},
        {u"DtsPGnDloge"_s,
         u"SELECT COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, RMT_ERRO, TXT_ERRO FROM GN_DLOGE "
         u"WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP "
         u"AND UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA))"_s,
         {{u"PSM_COD_EMPR"_s, data::ftSmallint, ParamScope::Company},
          {u"PIN_RMT_LOGP"_s, data::ftInteger},
          {u"PST_COD_USUA"_s, data::ftString, ParamScope::User}},
         {{{u"PST_COD_PROG"_s, data::ftString}, u" AND UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG))"_s}},
         u" ORDER BY RMT_ERRO"_s},
        // What one run delivered: the ledger rows it handed over and saw
        // accepted (RMT_IPRO is the claiming session's number).
        {u"DtsPNmAviso"_s,
         u"SELECT A.COD_EMPL, B.NOM_EMPL, B.APE_EMPL, A.NRO_CONT, A.DIR_DEST, A.TIP_DEST FROM NM_AVISO A, BI_EMPLE B "
         u"WHERE B.COD_EMPR = A.COD_EMPR AND B.COD_EMPL = A.COD_EMPL AND A.COD_EMPR = :PSM_COD_EMPR "
         u"AND A.RMT_IPRO = :PIN_RMT_IPRO AND A.EST_AVIS = 'A'"_s,
         {{u"PSM_COD_EMPR"_s, data::ftSmallint, ParamScope::Company}, {u"PIN_RMT_IPRO"_s, data::ftInteger}},
         {},
         u" ORDER BY A.COD_EMPL, A.DIR_DEST"_s},
    };
    return providers;
}

// A null result is no error: getRecordsInChunks then goes on to the registered statements.
const OwnProvider *findOwnProvider(const QString &name)
{
    for (const OwnProvider &p : ownProviders()) {
        if (rtl::SameText(p.name, name))
            return &p;
    }
    return nullptr;
}

// A provider whose registered statement is about who is logged in: its
// parameters take their values from the session, never from the client,
// so that nobody reads another user's rows by naming that user.
struct SessionProvider
{
    QString name;
    // This text is what runs. The client's command text is only compared with it and never reaches
    // the database.
    KnownStatement statement;
    // The statement's text with its white space folded, filled in by sessionProviders and compared
    // with the client's text folded the same way.
    QString folded;
};

// The lambda runs once, at the first call, so the folded texts are complete before a caller can
// see the list.
const std::vector<SessionProvider> &sessionProviders()
{
    static const std::vector<SessionProvider> providers = [] {
        // The companies the logged-in user may work for, as the base form's
        // company selector sends it.
        std::vector<SessionProvider> list = {
            {u"DtsPGnEmpre"_s,
             {u"SELECT E.COD_EMPR, E.NOM_EMPR, E.NIT_EMPR, E.PAI_EMPR, E.BMP_REPO\r\n"
              u"FROM GN_EMPRE E, GN_USEMP U\r\n"
              u"WHERE U.COD_EMPR = E.COD_EMPR\r\n"
              u"  AND UPPER(RTRIM(U.COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA))\r\n"
              u"ORDER BY E.COD_EMPR\r\n"_s,
              {{u"PST_COD_USUA"_s, data::ftString, ParamScope::User}}},
             {}},
        };
        // Derived from the statement instead of being written out a second time, so a change to
        // the statement changes the accepted command text with it.
        for (SessionProvider &p : list)
            p.folded = data::sql::normalizeWhitespace(p.statement.text);
        return list;
    }();
    return providers;
}

const SessionProvider *findSessionProvider(const QString &name)
{
    for (const SessionProvider &p : sessionProviders()) {
        if (rtl::SameText(p.name, name))
            return &p;
    }
    return nullptr;
}

// A parameter the client did not send reads Null instead of raising. runOwn relies on this to tell
// which filters to leave out.
Variant clientValue(const data::TParams &params, const QString &name)
{
    const data::TParam *param = params.FindParam(name);
    return param == nullptr ? Variant::Null() : param->Value();
}

// Being noreturn, it ends the checks in getRecordsInChunks: the code after them may count on an
// accepted statement.
[[noreturn]] void refuseStatement(const QString &provider)
{
    throw rtl::Exception(u"Sentencia no autorizada para el proveedor "_s + provider);
}

using RowChunkSink = data::TADConnection::RowChunkSink;

// The server folds unquoted names (PostgreSQL to lower case); the client's
// fields carry the columns' own names.
RowChunkSink withUpperCaseNames(const RowChunkSink &sink)
{
    // The closure refers to the caller's sink and must not outlive it; the callers here build it
    // for a single readInChunks call. The renamed fields are kept in the closure from the first
    // chunk on, so each read needs a closure of its own.
    return [&sink, named = std::vector<data::TFieldDef>()](const std::vector<data::TFieldDef> &fields,
                                                           std::vector<data::RecordValues> &rows, bool last) mutable {
        // Only the first chunk pays for copying and renaming; later chunks reuse the result.
        if (named.empty()) {
            named = fields;
            for (data::TFieldDef &field : named)
                field.name = rtl::UpperCase(field.name);
        }
        // The rows are passed on by reference, so the final sink may move them out, as the one in
        // getRecords does.
        sink(named, rows, last);
    };
}

void runOwn(Session &session, const OwnProvider &provider, const data::TParams &params, std::size_t chunkRows,
            const RowChunkSink &sink)
{
    QString statement = provider.select;
    std::vector<ParamSpec> used = provider.keys;
    for (const auto &[spec, condition] : provider.filters) {
        // Without a value the condition is dropped, not compared with Null, which in SQL would
        // match no row. With no PST_COD_PROG, for example, DtsPGnDloge gives the rows of every
        // program under that log number.
        if (clientValue(params, spec.name).isEmptyOrNull())
            continue;
        statement += condition;
        // Kept next to the added condition, so the parameter list matches the statement's
        // placeholders.
        used.push_back(spec);
    }
    // The order goes last, after whatever conditions were added, as SQL requires.
    statement += provider.orderBy;
    const data::TParams bound = bindParams(
        used, [&params](const QString &name) { return clientValue(params, name); }, session.scope());
    session.readInChunks(statement, bound, chunkRows, withUpperCaseNames(sink));
}

// Takes no client parameters at all, so the caller has nothing to pass on by mistake.
void runForSession(Session &session, const SessionProvider &provider, std::size_t chunkRows, const RowChunkSink &sink)
{
    // The lookup answers Null for every name, which leaves the session's scope as the only source
    // of the user.
    const data::TParams bound = bindParams(
        provider.statement.params, [](const QString &) { return Variant::Null(); }, session.scope());
    session.readInChunks(provider.statement.text, bound, chunkRows, withUpperCaseNames(sink));
}

// A column whose values never leave the server: it reads Null.
RowChunkSink hidingColumn(const QString &column, const RowChunkSink &sink)
{
    // The column name is copied because the caller passes a temporary string; the sink is only
    // referred to and has to live as long as the read.
    return
        [column, &sink](const std::vector<data::TFieldDef> &fields, std::vector<data::RecordValues> &rows, bool last) {
            // The fields are searched again in each chunk, and the loop goes on after a match, so
            // two columns of the same name would both be blanked.
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (!rtl::SameText(fields[i].name, column))
                    continue;
                // Only the value is replaced. The field stays in the list, so the positions of the
                // other columns do not shift.
                for (data::RecordValues &row : rows)
                    row[i] = Variant::Null();
            }
            sink(fields, rows, last);
        };
}

// The notice deadline of every fixed-term contract of a company
// (notices::readDeadlines): computed here, so every front end shows the
// same states.
const QString kDeadlineProvider = u"DtsPNmPlazo"_s;

// Unlike the other providers, this one computes its whole result in memory first and then cuts it
// into pieces, so the sink runs after the read-only transaction has ended.
void runDeadlines(Session &session, const data::TParams &params, std::size_t chunkRows, const RowChunkSink &sink)
{
    const std::vector<ParamSpec> specs = {{u"PSM_COD_EMPR"_s, data::ftSmallint, ParamScope::Company},
                                          {u"PIN_DIA_HORI"_s, data::ftInteger}};
    data::TParams bound = bindParams(
        specs, [&params](const QString &name) { return clientValue(params, name); }, session.scope());
    // Read back from the bound parameters, not from the client's, so the value has already been
    // through the binding with its type and scope.
    const Variant company = bound.ParamByName(u"PSM_COD_EMPR"_s).Value();
    if (company.isEmptyOrNull())
        throw rtl::Exception(u"Parámetro PSM_COD_EMPR: falta la empresa"_s);
    const Variant horizon = bound.ParamByName(u"PIN_DIA_HORI"_s).Value();
    // Declared outside the transaction's lambda because it is filled inside and handed out
    // afterwards.
    data::DataPacket packet;
    session.readOnly([&] {
        // Lets the notices code run its statements inside this session's open transaction without
        // knowing the session.
        const notices::DeadlineReader read = [&session](const QString &statement, const data::TParams &p) {
            return session.readInTransaction(statement, p);
        };
        // Today's date is taken from the server's clock. Only a missing horizon gets the default;
        // a horizon of 0 is passed on as 0.
        packet = notices::deadlinePacket(
            notices::readDeadlines(read, company.toSmallint(), rtl::Date(),
                                   horizon.isEmptyOrNull() ? notices::kDefaultHorizonDays : horizon.toInteger()));
    });
    std::size_t next = 0;
    // The body runs at least once, so a company without deadlines still gives the sink one call
    // with the fields, no rows and the last mark set.
    do {
        // A chunk size of 0 is raised to 1, or the loop would never advance. With 250 rows and
        // chunks of 100 the counts are 100, 100 and 50; with 200 rows the second chunk is already
        // the last and no empty one follows.
        const std::size_t count = std::min(std::max<std::size_t>(1, chunkRows), packet.rows.size() - next);
        const auto first = packet.rows.begin() + static_cast<std::ptrdiff_t>(next);
        // The rows are moved out of the packet, not copied. That works because next only grows, so
        // no row is visited twice.
        std::vector<data::RecordValues> rows(std::make_move_iterator(first),
                                             std::make_move_iterator(first + static_cast<std::ptrdiff_t>(count)));
        next += count;
        // next was advanced just before, so equality with the row count marks the final piece.
        sink(packet.fields, rows, next == packet.rows.size());
    } while (next < packet.rows.size());
}

} // namespace

// The names come from the same lists that getRecordsInChunks searches. The deadline provider is in
// none of them and is added by hand; another provider with a branch of its own would need the
// same.
QStringList providerNames()
{
    QStringList names = statementProviders();
    for (const OwnProvider &p : ownProviders())
        names.append(p.name);
    for (const SessionProvider &p : sessionProviders())
        names.append(p.name);
    names.append(kDeadlineProvider);
    return names;
}

// The first matching kind settles the call: session providers, deadlines, the server's own, then
// registered statements. In each branch the command text is checked before anything is read.
void getRecordsInChunks(Session &session, const QString &provider, const QString &commandText,
                        const data::TParams &params, std::size_t chunkRows, const RowChunkSink &sink)
{
    if (const SessionProvider *forSession = findSessionProvider(provider)) {
        // The refusal stands outside the try block, because its message already names the provider
        // and would otherwise carry the name twice.
        if (data::sql::normalizeWhitespace(commandText) != forSession->folded)
            refuseStatement(provider);
        try {
            runForSession(session, *forSession, chunkRows, sink);
        } catch (rtl::Exception &e) {
            // The exception is changed through its reference and rethrown with a bare throw, so a
            // derived exception keeps its type.
            e.setMessage(provider + u": "_s + e.Message());
            throw;
        }
        return;
    }

    if (rtl::SameText(provider, kDeadlineProvider)) {
        // A command text of nothing but white space counts as none.
        if (!rtl::Trim(commandText).isEmpty())
            refuseStatement(provider);
        try {
            runDeadlines(session, params, chunkRows, sink);
        } catch (rtl::Exception &e) {
            e.setMessage(provider + u": "_s + e.Message());
            throw;
        }
        return;
    }

    // Once the checks below have passed, exactly one of own and known is set, and the try block
    // depends on that.
    const OwnProvider *own = findOwnProvider(provider);
    const KnownStatement *known = nullptr;
    if (own == nullptr) {
        // Tested before the statement, so that a misspelt provider and a statement that is not
        // registered give different errors.
        if (!statementProviders().contains(provider, Qt::CaseInsensitive))
            throw rtl::Exception(u"Proveedor desconocido: "_s + clippedName(provider));
        known = findProviderStatement(provider, commandText);
        if (known == nullptr)
            refuseStatement(provider);
    } else if (!rtl::Trim(commandText).isEmpty()) {
        refuseStatement(provider);
    }

    try {
        if (own != nullptr) {
            runOwn(session, *own, params, chunkRows, sink);
            return;
        }
        // Parameters and text are taken from the same registered statement; the client's command
        // text only served to find it.
        const data::TParams bound = bindParams(
            known->executedParams(), [&params](const QString &name) { return clientValue(params, name); },
            session.scope());
        // The hiding sink sits between the read and the caller's sink, so it covers every chunk,
        // and getRecords too, which reads through this function.
        if (rtl::SameText(provider, u"DtsPGnUsuar"_s))
            session.readInChunks(known->executedText(), bound, chunkRows, hidingColumn(u"pas_mbox"_s, sink));
        else
            session.readInChunks(known->executedText(), bound, chunkRows, sink);
    } catch (rtl::Exception &e) {
        e.setMessage(provider + u": "_s + e.Message());
        throw;
    }
}

data::DataPacket getRecords(Session &session, const QString &provider, const QString &commandText,
                            const data::TParams &params)
{
    data::DataPacket packet;
    // The largest possible chunk size makes the whole result arrive as one piece. The sink depends
    // on it: it assigns the rows instead of appending them, so a second piece would replace the
    // first.
    getRecordsInChunks(
        session, provider, commandText, params, std::numeric_limits<std::size_t>::max(),
        [&packet](const std::vector<data::TFieldDef> &fields, std::vector<data::RecordValues> &rows, bool) {
            packet.fields = fields;
            packet.rows = std::move(rows);
        });
    return packet;
}

} // namespace appserver
