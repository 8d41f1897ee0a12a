// A session's login and its connection, session numbers drawn, read-only transactions, scoped and checked statements.
#include "Session.h"

#include "appserver/security/PasswordHash.h"

#include "platform/data/Dialect.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <QSqlError>
#include <QSqlQuery>

#include <limits>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace appserver {

namespace {

const QString kNoSession = u"No hay una sesión iniciada"_s;
const QString kBadCredentials = u"Usuario o contraseña incorrectos"_s;

const QString kUserStatement = u"SELECT COD_USUA, NOM_USUA, TIP_USUA, PAS_HASH, ACT_ESTA FROM GN_USUAR "
                               u"WHERE UPPER(RTRIM(COD_USUA)) = UPPER(:COD_USUA) ORDER BY COD_USUA"_s;
const QString kProgramStatement =
    u"SELECT COD_PROG FROM GN_PROGR WHERE UPPER(RTRIM(COD_PROG)) = UPPER(:COD_PROG) ORDER BY COD_PROG"_s;
const QString kCompaniesStatement =
    u"SELECT COD_EMPR FROM GN_USEMP WHERE UPPER(RTRIM(COD_USUA)) = UPPER(:COD_USUA) ORDER BY COD_EMPR"_s;

// Session numbers count in the sequence table under a name of their own,
// for no company.
// The dialect's lock hint goes between the two.
const QString kSequenceReadFrom = u"SELECT RMT_MAXI FROM GN_CORMT"_s;
const QString kSequenceReadWhere = u" WHERE COD_EMPR = 0 AND NOM_TABL = 'SESIONES'"_s;
const QString kSequenceUpdate =
    u"UPDATE GN_CORMT SET RMT_MAXI = :RMT_MAXI WHERE COD_EMPR = 0 AND NOM_TABL = 'SESIONES'"_s;
const QString kSequenceInsert =
    u"INSERT INTO GN_CORMT (COD_EMPR, NOM_TABL, RMT_MAXI) VALUES (0, 'SESIONES', :RMT_MAXI)"_s;
// Two first logins on an empty sequence race for its row; the loser tries
// again.
constexpr int kSequenceAttempts = 3;

data::DataPacket fetch(data::TADConnection &connection, const QString &statement, const data::TParams &params)
{
    return connection.selectRows(statement, params, u"La sentencia no devuelve filas"_s);
}

// A transaction that only reads, begun by the dialect's statement
// (PostgreSQL enforces it; on SQLite the transaction takes no write lock
// and the connection refuses every statement that would write while it
// lasts: each prepared statement says whether it writes; a pragma such as
// query_only would void every prepared statement of the connection each
// time it is set). A dialect without one gets the connection's ordinary
// transaction.
//
// Its statements, the reads within it included, are prepared once per
// session and run again by the next read where the dialect allows it (the
// session's reads are all registered texts); the reads end before the
// transaction does.
class ReadOnlyTransaction
{
public:
    explicit ReadOnlyTransaction(data::TADConnection &connection)
        : m_connection(connection)
        , m_reuse(connection, data::TADConnection::StatementReuse::Writes::Refused)
    {
        const QString begin = connection.dialect().beginReadOnlyTransaction();
        m_byStatement = !begin.isEmpty();
        if (m_byStatement)
            m_connection.executePositional(begin, {});
        else
            m_connection.StartTransaction();
        m_open = true;
    }
    ~ReadOnlyTransaction()
    {
        if (!m_open)
            return;
        try {
            end(u"ROLLBACK"_s);
        } catch (const rtl::Exception &) {
            // The connection reports the failure that brought us here.
        }
    }
    ReadOnlyTransaction(const ReadOnlyTransaction &) = delete;
    ReadOnlyTransaction &operator=(const ReadOnlyTransaction &) = delete;

    void commit()
    {
        try {
            end(u"COMMIT"_s);
        } catch (...) {
            // A read that cannot commit still must not stay open.
            if (m_byStatement) {
                try {
                    m_connection.executePositional(u"ROLLBACK"_s, {});
                } catch (const rtl::Exception &) {
                    // Nothing was open any more.
                }
            }
            throw;
        }
    }

private:
    void end(const QString &statement)
    {
        m_open = false;
        m_reuse.finish();
        if (m_byStatement) {
            m_connection.executePositional(statement, {});
        } else if (statement == u"COMMIT") {
            m_connection.Commit();
        } else {
            m_connection.Rollback();
        }
    }

    data::TADConnection &m_connection;
    data::TADConnection::StatementReuse m_reuse;
    bool m_byStatement = false;
    bool m_open = false;
};

data::DataPacket readOnce(data::TADConnection &connection, const QString &statement, const data::TParams &params)
{
    ReadOnlyTransaction transaction(connection);
    data::DataPacket packet = fetch(connection, statement, params);
    transaction.commit();
    return packet;
}

void rollbackQuietly(data::TADConnection &connection) noexcept
{
    try {
        if (connection.InTransaction())
            connection.Rollback();
    } catch (const rtl::Exception &) {
        // Closing the connection rolls back what is left.
    }
}

data::TParams textParam(const QString &name, const QString &value)
{
    data::TParams params;
    params.CreateParam(data::ftString, name, data::ptInput).setAsString(value);
    return params;
}

QString trimmedText(const Variant &value)
{
    return value.isEmptyOrNull() ? QString() : rtl::Trim(value.toString());
}

// A hash to check unknown users against, so that they take as long to
// refuse as a wrong password.
const QString &decoyHash()
{
    static const QString hash = hashPassword(randomPassword());
    return hash;
}

std::int32_t nextSessionNumber(data::TADConnection &connection)
{
    const data::Dialect &dialect = connection.dialect();
    const QString read = kSequenceReadFrom + dialect.lockTableHint() + kSequenceReadWhere + dialect.lockRowsSuffix();
    for (int attempt = 1;; ++attempt) {
        try {
            connection.StartTransaction();
            const data::DataPacket current = fetch(connection, read, {});
            std::int64_t last = 0;
            if (!current.rows.empty() && !current.rows.front().front().isEmptyOrNull())
                last = current.rows.front().front().toInt64();
            // Numbers stay positive 32-bit; after the last one they start again.
            const std::int32_t next = last >= 1 && last < std::numeric_limits<std::int32_t>::max()
                ? static_cast<std::int32_t>(last + 1)
                : 1;
            data::TParams params;
            params.CreateParam(data::ftInteger, u"RMT_MAXI"_s, data::ptInput).setAsInteger(next);
            connection.ExecSQL(current.rows.empty() ? kSequenceInsert : kSequenceUpdate, params);
            connection.Commit();
            return next;
        } catch (const rtl::Exception &) {
            rollbackQuietly(connection);
            if (attempt >= kSequenceAttempts)
                throw;
        }
    }
}

} // namespace

Session::Session(ServerConfig config, std::shared_ptr<LoginThrottle> throttle)
    : m_config(std::move(config))
    , m_throttle(throttle ? std::move(throttle) : std::make_shared<LoginThrottle>(m_config.login))
{
}

SessionScope Session::scope() const
{
    return SessionScope{m_userCode, [this](std::int32_t company) { return mayWorkFor(company); }};
}

Session::~Session() = default;

void Session::setAppserver(const QString &protocol, const QString &server)
{
    m_protocol = protocol;
    m_server = server;
}

void Session::logout()
{
    m_connection.reset();
    m_sessionNumber = 0;
    m_userCode.clear();
    m_userType.clear();
    m_userName.clear();
    m_programCode.clear();
    m_company = 0;
    m_companies.clear();
}

QString Session::login(const com::LoginRequest &request)
{
    logout();

    const QString userCode = rtl::Trim(request.userCode);
    const QString programCode = rtl::Trim(request.programCode);
    std::optional<LoginThrottle::Attempt> attempt;
    if (const QString wait = m_throttle->admit(rtl::UpperCase(userCode), m_peer, attempt); !wait.isEmpty())
        return wait;

    const QString alias = rtl::Trim(request.alias);
    const std::optional<ServerConfig::Database> database = m_config.databaseFor(alias);
    if (!database)
        return u"El alias de conexión '"_s + alias + u"' no está configurado en el servidor"_s;

    auto connection = std::make_unique<data::TADConnection>();
    try {
        connection->setDriverName(database->driverId);
        connection->setSettings(database->settings);
        connection->Open();
    } catch (const rtl::Exception &e) {
        return u"No se pudo conectar con la base de datos del alias "_s + alias + u": "_s + e.Message();
    }

    // A password is checked only in its turn among the others.
    const auto checkPassword = [this](const QString &hash, const QString &password, bool &right) {
        return m_throttle->withCheckSlot([&] { right = verifyPassword(hash, password); });
    };

    try {
        // A code holding a NUL names nobody (and PostgreSQL cannot take it).
        const bool plausible = !userCode.isEmpty() && !userCode.contains(QChar(u'\0'));
        const data::DataPacket users = plausible
            ? readOnce(*connection, kUserStatement, textParam(u"COD_USUA"_s, userCode))
            : data::DataPacket();
        // Codes differing only in case: the exact one wins.
        const data::RecordValues *user = nullptr;
        for (const data::RecordValues &row : users.rows) {
            if (user == nullptr || trimmedText(row[0]) == userCode)
                user = &row;
        }
        bool right = false;
        if (user == nullptr) {
            if (!checkPassword(decoyHash(), request.password, right))
                return LoginThrottle::busyRefusal();
            attempt->wrongPassword();
            return kBadCredentials;
        }
        if (!checkPassword(trimmedText((*user)[3]), request.password, right))
            return LoginThrottle::busyRefusal();
        if (!right) {
            attempt->wrongPassword();
            return kBadCredentials;
        }
        attempt->succeeded();
        const QString storedCode = trimmedText((*user)[0]);
        if (rtl::UpperCase(trimmedText((*user)[4])) != u"A")
            return u"El usuario "_s + storedCode + u" está inactivo"_s;

        const data::DataPacket programs = programCode.isEmpty() || programCode.contains(QChar(u'\0'))
            ? data::DataPacket()
            : readOnce(*connection, kProgramStatement, textParam(u"COD_PROG"_s, programCode));
        if (programs.rows.empty())
            return u"El programa '"_s + clippedName(programCode) + u"' no está registrado en el maestro de programas"_s;

        std::set<std::int32_t> companies;
        for (const data::RecordValues &row :
             readOnce(*connection, kCompaniesStatement, textParam(u"COD_USUA"_s, storedCode)).rows) {
            companies.insert(row[0].toInteger());
        }
        if (companies.count(request.company) == 0)
            return companyRefusal(storedCode, request.company);

        std::int32_t number = 0;
        try {
            number = nextSessionNumber(*connection);
        } catch (const rtl::Exception &e) {
            return u"No se pudo asignar el número de sesión: "_s + e.Message();
        }

        m_sessionNumber = number;
        m_userCode = storedCode;
        m_userName = trimmedText((*user)[1]);
        m_userType = trimmedText((*user)[2]);
        m_programCode = trimmedText(programs.rows.front()[0]);
        m_company = static_cast<std::int16_t>(request.company);
        m_companies = std::move(companies);
        m_connection = std::move(connection);
        return QString();
    } catch (const rtl::Exception &e) {
        return u"No se pudo validar el inicio de sesión: "_s + e.Message();
    }
}

data::TADConnection &Session::connection()
{
    if (!m_connection)
        throw rtl::Exception(kNoSession);
    return *m_connection;
}

bool Session::mayWorkForCompany()
{
    // Read again, not taken from the login: a run may start long after it.
    for (const data::RecordValues &row :
         readOnce(connection(), kCompaniesStatement, textParam(u"COD_USUA"_s, m_userCode)).rows) {
        if (row[0].toInteger() == m_company)
            return true;
    }
    return false;
}

data::DataPacket Session::read(const QString &statement, const data::TParams &params)
{
    return readOnce(connection(), statement, params);
}

void Session::readInChunks(const QString &statement, const data::TParams &params, std::size_t chunkRows,
                           const data::TADConnection::RowChunkSink &sink)
{
    data::TADConnection &c = connection();
    ReadOnlyTransaction transaction(c);
    c.selectRowsInChunks(statement, params, u"La sentencia no devuelve filas"_s, chunkRows, sink);
    transaction.commit();
}

void Session::readOnly(const std::function<void()> &work)
{
    ReadOnlyTransaction transaction(connection());
    work();
    transaction.commit();
}

data::DataPacket Session::readInTransaction(const QString &statement, const data::TParams &params)
{
    return fetch(connection(), statement, params);
}

int Session::write(const QString &statement, const data::TParams &params)
{
    data::TADConnection &c = connection();
    c.StartTransaction();
    try {
        const int rows = c.ExecSQL(statement, params);
        c.Commit();
        return rows;
    } catch (...) {
        rollbackQuietly(c);
        throw;
    }
}

} // namespace appserver
