// The server class's late-bound methods (login, "Procesar", "EjecutarSQL", "DiviPol", stops, ...) and provider reads.
#include "VIrAraduServer.h"

#include "platform/com/LoginRequest.h"
#include "platform/com/RunCounts.h"

#include "Providers.h"
#include "Session.h"
#include "StatementRegistry.h"
#include "ArchiveMethod.h"
#include "UncertainNoticesMethod.h"
#include "notices/NoticeRun.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <QDateTime>
#include <QDir>
#include <QSqlQuery>

#include <atomic>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;
using variant::Variant;
using variant::VariantArray;

namespace appserver {

namespace {

// Rows read for a client in this process are stored by column this many at
// a time, so that they are never held whole twice.
constexpr std::size_t kRowsPerPiece = 1000;

const QString kNoSession = u"No hay una sesión iniciada"_s;
// What "DiviPol" answers for a code that names no country, department,
// municipality or locality, as the shared library's own look-up does.
const QString kMissingPlace = u"NO EXISTE"_s;

enum class Method {
    SetAppserver,
    ProgramLogin,
    Procesar,
    EjecutarSQL,
    BuscarFechaServidor,
    DiviPol,
    AvisosInciertos,
    DetenerProceso,
    VerificarAvisos,
    ConstanciaAviso,
};

std::atomic<bool> g_everyRunStops{false};

std::optional<Method> methodNamed(const QString &name)
{
    static const std::pair<const char16_t *, Method> methods[] = {
        {u"Set_Appserver", Method::SetAppserver},
        {u"ProgramLogin", Method::ProgramLogin},
        {u"Procesar", Method::Procesar},
        {u"EjecutarSQL", Method::EjecutarSQL},
        {u"BuscarFechaServidor", Method::BuscarFechaServidor},
        {u"DiviPol", Method::DiviPol},
        {u"AvisosInciertos", Method::AvisosInciertos},
        {u"DetenerProceso", Method::DetenerProceso},
        {u"VerificarAvisos", Method::VerificarAvisos},
        {u"ConstanciaAviso", Method::ConstanciaAviso},
    };
    for (const auto &[known, method] : methods) {
        if (rtl::SameText(QString::fromUtf16(known), name))
            return method;
    }
    return std::nullopt;
}

[[noreturn]] void invalidArguments(const QString &method)
{
    throw rtl::Exception(u"Argumentos inválidos para "_s + method);
}

Variant answer(std::int32_t value)
{
    return Variant(value);
}

bool isTextOrNothing(const Variant &value)
{
    return value.isString() || value.isEmptyOrNull();
}

Variant setAppserver(Session &session, VariantArray &args)
{
    if (args.size() != 2 || !isTextOrNothing(args[0]) || !isTextOrNothing(args[1]))
        invalidArguments(u"Set_Appserver"_s);
    session.setAppserver(args[0].isEmptyOrNull() ? QString() : args[0].toString(),
                         args[1].isEmptyOrNull() ? QString() : args[1].toString());
    return Variant();
}

// args: the three of com::LoginRequest (the login array, out: the answer,
// out: the error text).
Variant programLogin(Session &session, VariantArray &args)
{
    com::LoginRequest request;
    if (args.size() != 3 || !isTextOrNothing(args[2]) || !com::LoginRequest::fromArgs(args[0], request))
        invalidArguments(u"ProgramLogin"_s);

    // The login array comes back by reference: without the password.
    args[0][com::LoginRequest::kPasswordElement] = Variant::fromOleStr(QString());

    const QString refusal = session.login(request);
    if (!refusal.isEmpty()) {
        com::LoginRequest::refuse(args, refusal);
        return answer(1);
    }
    args[1] = com::LoginAnswer{session.sessionNumber(), session.userType(), session.userName()}.toArgs();
    args[2] = Variant::fromOleStr(QString());
    return answer(0);
}

// The values of the run's key, for the stop statements.
std::function<Variant(const QString &)> runKeyValues(const Session &session, std::int32_t company,
                                                     std::int32_t processNumber)
{
    return [&session, company, processNumber](const QString &name) {
        if (name == u"PIN_RMT_IPRO")
            return Variant(processNumber);
        if (name == u"PSM_COD_EMPR")
            return Variant(company);
        if (name == u"PST_COD_USUA")
            return Variant(session.userCode());
        if (name == u"PST_COD_PROG")
            return Variant(session.programCode());
        if (name == u"PDT_FEC_RGPR")
            return Variant::fromDate(rtl::Now());
        return Variant::Null();
    };
}

// args: [DataIn, out: [accepted, skipped, failed, uncertain, temporary,
// in progress, employees done, stopped (0 or 1)], out: error text]. 0 when
// no notice of the run's list failed (accepted, or in the hands of another
// run at work); otherwise 1 and one line per failure. Of the failed,
// `temporary` are worth another try soon; the others fail until their data
// is mended. A run stopped ("DetenerProceso" of its key, or StopEveryRun)
// answers 1 with a note of how far it went. Bad input answers 1 and touches nothing. A
// simulated run (element 7 true) answers as a run would, with one "Se
// enviaría: ..." line per notice after the failures; its messages are in a
// preview folder of the run and nothing is delivered or recorded as sent.
Variant procesar(Session &session, VariantArray &args, const notices::LetterRenderer &letters)
{
    if (args.size() != 3 || !isTextOrNothing(args[2]))
        invalidArguments(u"Procesar"_s);
    const auto fail = [&args](const QString &text) {
        args[2] = Variant::fromOleStr(text);
        return answer(1);
    };
    QString error;
    const std::optional<notices::RunInput> input = notices::parseRunInput(args[0], error);
    if (!input)
        return fail(error);

    notices::RunOutcome outcome;
    try {
        if (!session.mayWorkForCompany()) {
            return fail(u"El usuario "_s + session.userCode() + u" no puede trabajar en la empresa "_s
                        + QString::number(session.company()));
        }
        notices::RunContext context;
        context.company = session.company();
        context.userCode = session.userCode();
        context.programCode = session.programCode();
        context.sessionNumber = session.sessionNumber();
        context.sender = session.config().mail.sender;
        context.senderName = session.config().mail.senderName;
        context.pictureFolder = session.config().letters.pictureFolder.isEmpty()
            ? appserver::ServerConfig::defaultPictureFolder()
            : session.config().letters.pictureFolder;
        context.today = rtl::Date();
        // The run's own connection asks between employees; a mark that
        // cannot be read stops nothing.
        const KnownStatement &mark = stopMarkStatement();
        const data::TParams markParams = bindParams(
            mark.params, runKeyValues(session, context.company, input->processNumber), session.scope());
        context.stopRequested = [&session, &mark, markParams] {
            if (g_everyRunStops.load())
                return true;
            try {
                QSqlQuery query = session.database().execute(mark.text, markParams);
                return query.next() && query.value(0).toInt() > 0;
            } catch (const rtl::Exception &) {
                return false;
            }
        };
        context.archiveFolder = appserver::ServerConfig::archiveFolderOf(session.config().mail);
        // A simulation's messages go to a preview folder of their own, never
        // where the real ones go.
        QString previewFolder;
        if (input->simulate) {
            const QString root = session.config().mail.previewFolder.isEmpty()
                ? appserver::ServerConfig::defaultPreviewFolder()
                : session.config().mail.previewFolder;
            previewFolder = QDir(root).filePath(QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s) + u'-'
                                                + QString::number(context.company) + u'-'
                                                + QString::number(input->processNumber));
        }
        const std::unique_ptr<notices::Delivery> delivery = input->simulate
            ? std::make_unique<notices::OutboxDelivery>(previewFolder)
            : notices::makeDelivery(session.config());
        outcome = notices::runNotices(session.database(), context, *input, *delivery, letters);
        if (input->simulate && outcome.accepted > 0)
            outcome.notes.append(u"Vista previa de los mensajes: "_s + QDir::toNativeSeparators(previewFolder));
    } catch (const rtl::Exception &e) {
        return fail(u"No se pudo ejecutar el proceso de avisos: "_s + e.Message());
    }
    com::RunCounts counts;
    counts.accepted = outcome.accepted;
    counts.skipped = outcome.skipped;
    counts.failed = outcome.failed;
    counts.uncertain = outcome.uncertain;
    counts.temporary = outcome.temporary;
    counts.inProgress = outcome.inProgress;
    counts.processed = outcome.processed;
    counts.stopped = outcome.stopped;
    args[1] = counts.toArgs();
    args[2] = Variant::fromOleStr((outcome.errors + outcome.preview + outcome.notes).join(u"\r\n"_s));
    return answer(outcome.clean() && !outcome.stopped ? 0 : 1);
}

// args: [company, process number, out: error text]. Asks the run of that
// key (the session's user and program) to stop after the employee in hand;
// 0 when the request is recorded, 1 and the text when it is refused (a
// company outside the user's). A run that has ended, or not begun, finds
// the mark among its register rows, which the client deletes with them.
Variant detenerProceso(Session &session, VariantArray &args)
{
    if (args.size() != 3 || !isTextOrNothing(args[2]) || !args[0].isNumeric() || !args[1].isNumeric())
        invalidArguments(u"DetenerProceso"_s);
    std::int32_t company = 0;
    std::int32_t processNumber = 0;
    try {
        company = args[0].toInteger();
        processNumber = args[1].toInteger();
    } catch (const rtl::EVariantTypeCastError &) {
        invalidArguments(u"DetenerProceso"_s);
    }
    try {
        const KnownStatement &request = stopRequestStatement();
        session.write(request.text,
                      bindParams(request.params, runKeyValues(session, company, processNumber), session.scope()));
    } catch (const rtl::Exception &e) {
        args[2] = Variant::fromOleStr(e.Message());
        return answer(1);
    }
    args[2] = Variant::fromOleStr(QString());
    return answer(0);
}

// args: [[statement, value 1, ..., value n], out: rows deleted, out: error
// text]; 1 and the text when the statement is refused or fails.
Variant ejecutarSQL(Session &session, VariantArray &args)
{
    if (args.size() != 3 || !isTextOrNothing(args[2]) || !args[0].isArray() || args[0].arrayLength() < 1
        || !args[0].at(0).isString()) {
        invalidArguments(u"EjecutarSQL"_s);
    }
    const Variant &call = args[0];
    const auto fail = [&args](const QString &text) {
        args[2] = Variant::fromOleStr(text);
        return answer(1);
    };

    const KnownStatement *statement = findDeletion(call.at(0).toString());
    if (statement == nullptr)
        return fail(u"Sentencia no autorizada para EjecutarSQL"_s);
    const auto expected = static_cast<int>(statement->params.size());
    if (call.arrayLength() - 1 != expected) {
        return fail(u"La sentencia espera "_s + QString::number(expected) + u" valores y recibió "_s
                    + QString::number(call.arrayLength() - 1));
    }

    int rows = 0;
    try {
        // The values follow the parameters in the order of the text.
        const auto valueOf = [&call, statement](const QString &name) {
            for (std::size_t i = 0; i < statement->params.size(); ++i) {
                if (statement->params[i].name == name)
                    return call.at(static_cast<int>(i) + 1);
            }
            return Variant::Null();
        };
        rows = session.write(statement->executedText(),
                             bindParams(statement->executedParams(), valueOf, session.scope()));
    } catch (const rtl::Exception &e) {
        return fail(e.Message());
    }
    args[1] = Variant(static_cast<std::int32_t>(rows));
    args[2] = Variant::fromOleStr(QString());
    return answer(0);
}

Variant buscarFechaServidor(VariantArray &args)
{
    if (!args.empty())
        invalidArguments(u"BuscarFechaServidor"_s);
    return Variant::fromDate(rtl::Now());
}

// One level of the political division: its statement and how many codes
// its key takes.
struct PlaceLevel
{
    QString statement;
    QStringList keys;
};

const std::vector<PlaceLevel> &placeLevels()
{
    static const std::vector<PlaceLevel> levels = {
        {u"SELECT nom_pais FROM gn_paise WHERE cod_pais = :COD_PAIS AND cod_pais > 0"_s, {u"COD_PAIS"_s}},
        {u"SELECT nom_mpio FROM gn_divip WHERE cod_pais = :COD_PAIS AND cod_dpto = :COD_DPTO AND cod_mpio = 0 "
         u"AND cod_dpto > 0 ORDER BY cod_loca"_s,
         {u"COD_PAIS"_s, u"COD_DPTO"_s}},
        {u"SELECT nom_mpio FROM gn_divip WHERE cod_pais = :COD_PAIS AND cod_dpto = :COD_DPTO "
         u"AND cod_mpio = :COD_MPIO AND cod_mpio > 0 AND cod_loca = 0"_s,
         {u"COD_PAIS"_s, u"COD_DPTO"_s, u"COD_MPIO"_s}},
        {u"SELECT nom_mpio FROM gn_divip WHERE cod_pais = :COD_PAIS AND cod_dpto = :COD_DPTO "
         u"AND cod_mpio = :COD_MPIO AND cod_loca = :COD_LOCA AND cod_loca > 0"_s,
         {u"COD_PAIS"_s, u"COD_DPTO"_s, u"COD_MPIO"_s, u"COD_LOCA"_s}},
    };
    return levels;
}

// The names for the codes [country, department, municipality, locality]
// (or their first ones), each level looked up on its own with the codes
// before it. A code naming nothing gives "NO EXISTE"; a locality code of 0
// gives the empty text (no locality asked for). Names lose their trailing
// blanks, which fixed-width columns add on some servers.
QStringList placeNames(Session &session, const std::vector<std::int32_t> &codes)
{
    QStringList names;
    session.readOnly([&] {
        for (std::size_t level = 0; level < codes.size(); ++level) {
            if (level == 3 && codes[level] == 0) {
                names.append(QString());
                continue;
            }
            const PlaceLevel &place = placeLevels()[level];
            data::TParams params;
            bool inRange = true;
            for (qsizetype k = 0; k < place.keys.size(); ++k) {
                const std::int32_t code = codes[static_cast<std::size_t>(k)];
                inRange = inRange && code >= std::numeric_limits<std::int16_t>::min()
                    && code <= std::numeric_limits<std::int16_t>::max();
                params.CreateParam(data::ftSmallint, place.keys[k], data::ptInput)
                    .setAsSmallInt(static_cast<std::int16_t>(code));
            }
            if (!inRange) {
                names.append(kMissingPlace);
                continue;
            }
            const data::DataPacket found = session.readInTransaction(place.statement, params);
            if (found.rows.empty() || found.rows.front().front().isEmptyOrNull())
                names.append(kMissingPlace);
            else
                names.append(rtl::TrimRight(found.rows.front().front().toString()));
        }
    });
    return names;
}

// args: [codes, out: names, out: error text].
Variant diviPol(Session &session, VariantArray &args)
{
    const QString method = u"DiviPol"_s;
    if (args.size() != 3 || !isTextOrNothing(args[2]) || !args[0].isArray() || args[0].arrayLength() > 4)
        invalidArguments(method);
    std::vector<std::int32_t> codes;
    for (const Variant &code : args[0].elements()) {
        if (code.isEmptyOrNull()) {
            codes.push_back(0);
            continue;
        }
        if (code.isArray())
            invalidArguments(method);
        try {
            codes.push_back(code.toInteger());
        } catch (const rtl::Exception &) {
            invalidArguments(method);
        }
    }

    QStringList names;
    try {
        names = placeNames(session, codes);
    } catch (const rtl::Exception &e) {
        args[2] = Variant::fromOleStr(e.Message());
        return answer(1);
    }
    VariantArray texts;
    for (const QString &name : names)
        texts.push_back(Variant::fromOleStr(name));
    args[1] = variant::VarArrayOf(std::move(texts));
    args[2] = Variant::fromOleStr(QString());
    return answer(0);
}

} // namespace

VIrAraduServer::VIrAraduServer(ServerConfig config, std::shared_ptr<LoginThrottle> throttle)
    : m_session(std::make_unique<Session>(std::move(config), std::move(throttle)))
{
}

QString VIrAraduServer::userCode() const
{
    return m_session->userCode();
}

void VIrAraduServer::logout()
{
    m_session->logout();
}

void VIrAraduServer::StopEveryRun()
{
    g_everyRunStops.store(true);
}

void VIrAraduServer::setPeer(const QString &peer)
{
    m_session->setPeer(peer);
}

VIrAraduServer::~VIrAraduServer() = default;

void VIrAraduServer::setLetterRenderer(notices::LetterRenderer renderer)
{
    m_letters = std::move(renderer);
}

bool VIrAraduServer::loggedIn() const
{
    return m_session->loggedIn();
}

std::optional<Variant> VIrAraduServer::InvokeWithoutDatabase(const QString &method, const VariantArray &args)
{
    if (!args.empty() || methodNamed(method) != Method::BuscarFechaServidor)
        return std::nullopt;
    VariantArray none;
    return variant::OleVariant(buscarFechaServidor(none));
}

Variant VIrAraduServer::Invoke(const QString &method, VariantArray &args)
{
    const std::optional<Method> known = methodNamed(method);
    if (!known)
        throw rtl::Exception(u"Método desconocido: "_s + clippedName(method));
    // The client names its protocol before it logs in.
    if (*known != Method::ProgramLogin && *known != Method::SetAppserver && !m_session->loggedIn())
        throw rtl::Exception(kNoSession);

    Variant result;
    switch (*known) {
    case Method::SetAppserver:
        result = setAppserver(*m_session, args);
        break;
    case Method::ProgramLogin:
        result = programLogin(*m_session, args);
        break;
    case Method::Procesar:
        result = procesar(*m_session, args, m_letters ? m_letters : notices::defaultLetterRenderer());
        break;
    case Method::EjecutarSQL:
        result = ejecutarSQL(*m_session, args);
        break;
    case Method::BuscarFechaServidor:
        result = buscarFechaServidor(args);
        break;
    case Method::DiviPol:
        result = diviPol(*m_session, args);
        break;
    case Method::AvisosInciertos:
        result = avisosInciertos(*m_session, args);
        break;
    case Method::DetenerProceso:
        result = detenerProceso(*m_session, args);
        break;
    case Method::VerificarAvisos:
        result = verificarAvisos(*m_session, args);
        break;
    case Method::ConstanciaAviso:
        result = constanciaAviso(*m_session, args);
        break;
    }
    // What crosses back to the client is COM-compatible: texts as wide strings.
    for (Variant &arg : args)
        arg = variant::OleVariant(arg);
    return variant::OleVariant(result);
}

data::DataPacket VIrAraduServer::GetRecords(const QString &providerName, const QString &commandText,
                                            const data::TParams &params)
{
    if (!m_session->loggedIn())
        throw rtl::Exception(kNoSession);
    return getRecords(*m_session, providerName, commandText, params);
}

data::ColumnPacket VIrAraduServer::GetColumns(const QString &providerName, const QString &commandText,
                                              const data::TParams &params)
{
    if (!m_session->loggedIn())
        throw rtl::Exception(kNoSession);
    data::ColumnPacket packet;
    bool started = false;
    getRecordsInChunks(*m_session, providerName, commandText, params, kRowsPerPiece,
                       [&](const std::vector<data::TFieldDef> &fields, std::vector<data::RecordValues> &rows, bool) {
                           if (!started) {
                               packet.columns.reset(fields.size());
                               started = true;
                           }
                           packet.fields = fields;
                           for (const data::RecordValues &row : rows)
                               packet.columns.append(row);
                       });
    return packet;
}

void VIrAraduServer::GetRecordsInChunks(const QString &providerName, const QString &commandText,
                                        const data::TParams &params, std::size_t chunkRows,
                                        const data::TADConnection::RowChunkSink &sink)
{
    if (!m_session->loggedIn())
        throw rtl::Exception(kNoSession);
    getRecordsInChunks(*m_session, providerName, commandText, params, chunkRows, sink);
}

} // namespace appserver
