#include "Scheduler.h"

#include "appserver/StatementRegistry.h"
#include "appserver/VIrAraduServer.h"

#include "platform/data/Connection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

using namespace Qt::StringLiterals;
using variant::Variant;
using variant::VariantArray;

namespace appserver {

namespace {

const QString kSectionPrefix = u"Programacion "_s;
const QString kProgramCode = u"VIrAradu"_s;
const QString kDay = u"yyyy-MM-dd"_s;
// A lock row older than this belongs to a daemon that went away mid-run.
constexpr int kStaleLockHours = 6;

// The table of the schedules' last runs, made when missing (a database of an
// earlier version has none); the same text serves both dialects.
const QString kCreateTable =
    u"CREATE TABLE IF NOT EXISTS NM_PRGAV (NOM_PROG VARCHAR(60) NOT NULL, COD_EMPR SMALLINT NOT NULL, "
    u"TIP_PERI CHAR(1) NOT NULL, FEC_ULTI VARCHAR(10), FEC_INTE VARCHAR(19), RES_PROG VARCHAR(1000), "
    u"SER_BLOQ VARCHAR(100), FEC_BLOQ VARCHAR(19), "
    u"CONSTRAINT PK_NM_PRGAV PRIMARY KEY (NOM_PROG, COD_EMPR, TIP_PERI))"_s;
const QString kKey = u"NOM_PROG = :PST_NOM_PROG AND COD_EMPR = :PSM_COD_EMPR AND TIP_PERI = :PST_TIP_PERI"_s;

QString stampText(const QDateTime &value)
{
    return value.toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

// A key that is the same in every daemon (qHash is seeded per process).
qint64 lockKey(const Schedule &schedule)
{
    const QByteArray text = (u"NM_PRGAV|"_s + schedule.name + u'|' + QString::number(schedule.company) + u'|'
                             + notices::periodTypeOf(schedule.kind))
                                .toUtf8();
    quint64 hash = 1469598103934665603ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return static_cast<qint64>(hash & 0x7fffffffffffffffULL);
}

bool isPostgres(const data::TADConnection &connection)
{
    return rtl::SameText(connection.DriverName(), u"PG"_s);
}

data::TParams keyParams(const Schedule &schedule)
{
    data::TParams params;
    params.CreateParam(data::ftString, u"PST_NOM_PROG"_s, data::ptInput).setAsString(schedule.name);
    params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(schedule.company);
    params.CreateParam(data::ftString, u"PST_TIP_PERI"_s, data::ptInput)
        .setAsString(QString(notices::periodTypeOf(schedule.kind)));
    return params;
}

// The schedule's lock, released when it goes.
class ScheduleLock
{
public:
    ScheduleLock(data::TADConnection &connection, const Schedule &schedule, const QString &holder,
                 const QDateTime &now)
        : m_connection(connection)
        , m_schedule(schedule)
        , m_holder(holder)
    {
        if (isPostgres(connection)) {
            const data::DataPacket answer = connection.selectRows(
                u"SELECT CASE WHEN pg_try_advisory_lock("_s + QString::number(lockKey(schedule))
                    + u") THEN 1 ELSE 0 END"_s,
                {}, QString());
            m_held = !answer.rows.empty() && answer.rows.front().front().toInteger() == 1;
            return;
        }
        data::TParams params = keyParams(schedule);
        params.CreateParam(data::ftString, u"PST_SER_BLOQ"_s, data::ptInput).setAsString(holder);
        params.CreateParam(data::ftString, u"PST_FEC_BLOQ"_s, data::ptInput).setAsString(stampText(now));
        params.CreateParam(data::ftString, u"PST_FEC_VIEJ"_s, data::ptInput)
            .setAsString(stampText(now.addSecs(-3600 * kStaleLockHours)));
        // One statement: of two daemons at once, one changes the row.
        m_held = connection.ExecSQL(u"UPDATE NM_PRGAV SET SER_BLOQ = :PST_SER_BLOQ, FEC_BLOQ = :PST_FEC_BLOQ WHERE "_s
                                        + kKey + u" AND (SER_BLOQ IS NULL OR FEC_BLOQ < :PST_FEC_VIEJ)"_s,
                                    params)
            == 1;
    }
    ~ScheduleLock()
    {
        if (!m_held)
            return;
        try {
            if (isPostgres(m_connection)) {
                m_connection.selectRows(u"SELECT pg_advisory_unlock("_s + QString::number(lockKey(m_schedule)) + u')',
                                        {}, QString());
            } else {
                data::TParams params = keyParams(m_schedule);
                params.CreateParam(data::ftString, u"PST_SER_BLOQ"_s, data::ptInput).setAsString(m_holder);
                m_connection.ExecSQL(u"UPDATE NM_PRGAV SET SER_BLOQ = NULL, FEC_BLOQ = NULL WHERE "_s + kKey
                                         + u" AND SER_BLOQ = :PST_SER_BLOQ"_s,
                                     params);
            }
        } catch (const rtl::Exception &) {
            // A lock row left behind goes stale; an advisory lock ends with
            // the connection.
        }
    }
    ScheduleLock(const ScheduleLock &) = delete;
    ScheduleLock &operator=(const ScheduleLock &) = delete;

    bool held() const { return m_held; }

private:
    data::TADConnection &m_connection;
    const Schedule &m_schedule;
    QString m_holder;
    bool m_held = false;
};

QString lastSuccess(data::TADConnection &connection, const Schedule &schedule)
{
    const data::DataPacket row =
        connection.selectRows(u"SELECT FEC_ULTI FROM NM_PRGAV WHERE "_s + kKey, keyParams(schedule), QString());
    if (row.rows.empty() || row.rows.front().front().isNull())
        return QString();
    return rtl::Trim(row.rows.front().front().toString());
}

void recordAttempt(data::TADConnection &connection, const Schedule &schedule, const QDateTime &now,
                   const QString &result, const QString &successDay)
{
    data::TParams params = keyParams(schedule);
    params.CreateParam(data::ftString, u"PST_FEC_INTE"_s, data::ptInput).setAsString(stampText(now));
    params.CreateParam(data::ftString, u"PST_RES_PROG"_s, data::ptInput).setAsString(result.left(1000));
    QString set = u"FEC_INTE = :PST_FEC_INTE, RES_PROG = :PST_RES_PROG"_s;
    if (!successDay.isEmpty()) {
        params.CreateParam(data::ftString, u"PST_FEC_ULTI"_s, data::ptInput).setAsString(successDay);
        set += u", FEC_ULTI = :PST_FEC_ULTI"_s;
    }
    connection.ExecSQL(u"UPDATE NM_PRGAV SET "_s + set + u" WHERE "_s + kKey, params);
}

// The run's errors as a clerk's run leaves them: a log header and one row
// with every error of the run.
void writeErrorLog(data::TADConnection &connection, const Schedule &schedule, std::int32_t logNumber,
                   const QString &user, const QDateTime &start, const QString &errors)
{
    const rtl::TDateTime begun = rtl::fromQDateTime(start);
    const rtl::TDateTime now = rtl::Now();
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(schedule.company);
    params.CreateParam(data::ftInteger, u"PIN_RMT_LOGP"_s, data::ptInput).setAsInteger(logNumber);
    params.CreateParam(data::ftString, u"PST_COD_USUA"_s, data::ptInput).setAsString(user);
    params.CreateParam(data::ftString, u"PST_COD_PROG"_s, data::ptInput).setAsString(kProgramCode.toUpper());
    params.CreateParam(data::ftDateTime, u"PDT_FEC_PROC"_s, data::ptInput).setAsDateTime(begun);
    params.CreateParam(data::ftDateTime, u"PDT_HOR_FINA"_s, data::ptInput).setAsDateTime(now);
    params.CreateParam(data::ftMemo, u"PST_TXT_ERRO"_s, data::ptInput).setAsString(errors);
    connection.ExecSQL(u"INSERT INTO GN_LOGPR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, "
                       u"FEC_PROC, HOR_INIC, HOR_FINA) VALUES (:PST_COD_USUA, :PDT_HOR_FINA, 'A', :PSM_COD_EMPR, "
                       u":PIN_RMT_LOGP, :PST_COD_USUA, :PST_COD_PROG, :PDT_FEC_PROC, :PDT_FEC_PROC, :PDT_HOR_FINA)"_s,
                       params);
    connection.ExecSQL(u"INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, "
                       u"FEC_PROC, RMT_THRD, TXT_ERRO) VALUES (:PST_COD_USUA, :PDT_HOR_FINA, 'A', :PSM_COD_EMPR, "
                       u":PIN_RMT_LOGP, :PST_COD_USUA, :PST_COD_PROG, :PDT_FEC_PROC, 0, :PST_TXT_ERRO)"_s,
                       params);
}

void clearProgress(data::TADConnection &connection, const Schedule &schedule, std::int32_t processNumber,
                   const QString &user)
{
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(schedule.company);
    params.CreateParam(data::ftInteger, u"PIN_RMT_IPRO"_s, data::ptInput).setAsInteger(processNumber);
    params.CreateParam(data::ftString, u"PST_COD_USUA"_s, data::ptInput).setAsString(user);
    connection.ExecSQL(u"DELETE FROM GN_RGPRO WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_IPRO = :PIN_RMT_IPRO AND "
                       u"UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA))"_s,
                       params);
}

} // namespace

std::vector<Schedule> readSchedules(const QString &fileName)
{
    std::vector<Schedule> schedules;
    if (!QFileInfo(fileName).isFile())
        return schedules;
    const rtl::TIniFile ini(fileName);
    bool holdsPassword = false;
    for (const QString &section : ini.ReadSections()) {
        if (!section.startsWith(kSectionPrefix, Qt::CaseInsensitive))
            continue;
        const auto text = [&](const QString &key) { return rtl::Trim(ini.ReadString(section, key, QString())); };
        const auto bad = [&](const QString &key, const QString &why) {
            return rtl::Exception(u"Programación ["_s + section + u"] de "_s + fileName + u": "_s + key + u' ' + why);
        };
        Schedule s;
        s.name = rtl::Trim(section.mid(kSectionPrefix.size()));
        if (s.name.isEmpty() || s.name.size() > 60)
            throw bad(u"el nombre"_s, u"debe tener de 1 a 60 caracteres"_s);
        std::int32_t company = 0;
        if (!rtl::TryStrToInt(text(u"Empresa"_s), company) || company <= 0 || company > 32767)
            throw bad(u"Empresa"_s, u"debe ser un código de empresa"_s);
        s.company = static_cast<std::int16_t>(company);
        const QString list = text(u"Lista"_s);
        if (list.isEmpty() || rtl::SameText(list, u"Vencimiento"_s))
            s.kind = notices::RunKind::Expiry;
        else if (rtl::SameText(list, u"Adaptacion"_s) || rtl::SameText(list, u"Adaptación"_s))
            s.kind = notices::RunKind::Probation;
        else
            throw bad(u"Lista"_s, u"debe ser Vencimiento o Adaptacion"_s);
        s.time = QTime::fromString(text(u"Hora"_s), u"H:mm"_s);
        if (!s.time.isValid())
            throw bad(u"Hora"_s, u"debe ser una hora HH:MM"_s);
        s.daysAhead = ini.ReadInteger(section, u"Dias"_s, s.daysAhead);
        if (s.daysAhead < 0 || s.daysAhead > 366)
            throw bad(u"Dias"_s, u"debe estar entre 0 y 366"_s);
        s.alias = text(u"Alias"_s);
        s.user = rtl::UpperCase(text(u"Usuario"_s));
        s.password = ini.ReadString(section, u"Password"_s, QString());
        if (s.alias.isEmpty() || s.user.isEmpty())
            throw bad(u"Alias y Usuario"_s, u"son obligatorios"_s);
        holdsPassword = holdsPassword || !s.password.isEmpty();
        schedules.push_back(std::move(s));
    }
    if (holdsPassword) {
        const QFile::Permissions open = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        if (QFileInfo(fileName).permissions() & open) {
            throw rtl::Exception(u"El archivo de configuración del servidor "_s + fileName
                                 + u" guarda la contraseña de una programación y otros usuarios pueden leerlo; "
                                   u"déjelo legible solo por su dueño (chmod 600)."_s);
        }
    }
    return schedules;
}

Scheduler::Scheduler(ServerConfig config, std::vector<Schedule> schedules, Log log, Clock clock, QString holder)
    : m_config(std::move(config))
    , m_schedules(std::move(schedules))
    , m_log(std::move(log))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
    , m_holder(std::move(holder))
{
    if (m_holder.isEmpty()) {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        m_holder = QString::fromLocal8Bit(host) + u':' + QString::number(::getpid());
    }
}

Scheduler::~Scheduler()
{
    stop();
}

void Scheduler::start(std::chrono::milliseconds interval)
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this, interval] {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            lock.unlock();
            tick();
            lock.lock();
            m_wake.wait_for(lock, interval, [this] { return m_stopping; });
        }
    });
}

void Scheduler::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void Scheduler::tick()
{
    for (const Schedule &schedule : m_schedules) {
        const QDateTime now = m_clock();
        if (now.time() < schedule.time)
            continue;
        try {
            runSchedule(schedule, now);
        } catch (const rtl::Exception &e) {
            m_log(u"programación "_s + schedule.name + u" falló: "_s + e.Message()
                  + u"; se reintenta en el próximo ciclo"_s);
        }
    }
}

void Scheduler::runSchedule(const Schedule &schedule, const QDateTime &now)
{
    const std::optional<ServerConfig::Database> database = m_config.databaseFor(schedule.alias);
    if (!database)
        throw rtl::Exception(u"el alias de conexión '"_s + schedule.alias + u"' no está configurado en el servidor"_s);
    data::TADConnection connection;
    connection.setName(u"DBProgramacion"_s);
    connection.setDriverName(database->driverId);
    connection.setSettings(database->settings);
    connection.Open();
    connection.ExecSQL(kCreateTable);
    {
        data::TParams params = keyParams(schedule);
        connection.ExecSQL(u"INSERT INTO NM_PRGAV (NOM_PROG, COD_EMPR, TIP_PERI) VALUES (:PST_NOM_PROG, :PSM_COD_EMPR, "
                           u":PST_TIP_PERI) ON CONFLICT (NOM_PROG, COD_EMPR, TIP_PERI) DO NOTHING"_s,
                           params);
    }

    const QDate today = now.date();
    if (lastSuccess(connection, schedule) >= today.toString(kDay))
        return;
    const ScheduleLock lock(connection, schedule, m_holder, now);
    if (!lock.held())
        return;  // another daemon runs it now
    // Read again under the lock: another daemon may have just finished it.
    const QString last = lastSuccess(connection, schedule);
    if (last >= today.toString(kDay))
        return;

    // The catch-up window: every notice day after the last successful one.
    const bool expiry = schedule.kind == notices::RunKind::Expiry;
    const QDate lastDay = QDate::fromString(last, kDay);
    // The first run of a schedule takes every contract not yet ended: a
    // notice late is better than none.
    // A contract that has ended by now gets no notice, however long the
    // daemon was off.
    const QDate from = lastDay.isValid() ? std::max(lastDay.addDays(1 + schedule.daysAhead), today) : today;
    const QDate to = today.addDays(schedule.daysAhead);

    VIrAraduServer server(m_config);
    VariantArray appServer{Variant::fromOleStr(u"Programador"_s), Variant::fromOleStr(QString())};
    server.Invoke(u"Set_Appserver"_s, appServer);
    VariantArray login{
        variant::VarArrayOf({Variant::fromOleStr(schedule.alias), Variant::fromOleStr(schedule.user),
                             Variant::fromOleStr(schedule.password), Variant::fromOleStr(QString()),
                             Variant(std::int32_t(schedule.company)), Variant::fromOleStr(kProgramCode),
                             Variant::fromOleStr(u"127.0.0.1"_s), Variant::fromOleStr(u"Programador"_s),
                             Variant::fromOleStr(u"N"_s)}),
        Variant::createArray(0), Variant::fromOleStr(QString())};
    if (server.Invoke(u"ProgramLogin"_s, login).toInteger() != 0)
        throw rtl::Exception(u"Error al iniciar sesión: "_s + login[2].toString());
    const std::int32_t sessionNumber = login[1].at(0).toInteger();

    const QString statement = expiry ? providerStatements(u"DtsPNmEmple2"_s)->front().text : QString();
    const Variant dataIn = variant::VarArrayOf(
        {Variant::fromOleStr(statement), Variant(!expiry), Variant(expiry),
         Variant::fromDate(expiry ? rtl::fromQDate(from) : 0), Variant::fromDate(expiry ? rtl::fromQDate(to) : 0),
         Variant(sessionNumber), Variant(std::uint8_t(1)), Variant(false)});
    VariantArray args{dataIn, Variant(), Variant::fromOleStr(QString())};
    const int result = server.Invoke(u"Procesar"_s, args).toInteger();
    const QString errors = args[2].toString();
    server.logout();

    const QString window = expiry ? u"Vencimiento de Contrato del "_s + from.toString(kDay) + u" al "_s
                                        + to.toString(kDay)
                                  : u"Periodo de Adaptación"_s;
    QString counts;
    // Stopped with the daemon: [..., employees done, stopped].
    const bool stopped = args[1].isArray() && args[1].arrayLength() >= 6 && args[1].at(5).toInteger() != 0;
    const int done = stopped ? args[1].at(4).toInteger() : 0;
    if (args[1].isArray() && args[1].arrayLength() >= 4) {
        counts = QString::number(args[1].at(0).toInteger()) + u" aceptados, "_s
            + QString::number(args[1].at(1).toInteger()) + u" ya enviados, "_s
            + QString::number(args[1].at(2).toInteger()) + u" fallidos, "_s
            + QString::number(args[1].at(3).toInteger()) + u" sin confirmar"_s;
    }
    try {
        // A run stopped before its first employee did nothing worth a log.
        if (!errors.isEmpty() && (!stopped || done > 0))
            writeErrorLog(connection, schedule, sessionNumber, schedule.user, now, errors);
        clearProgress(connection, schedule, sessionNumber, schedule.user);
    } catch (const rtl::Exception &e) {
        m_log(u"programación "_s + schedule.name + u": no se pudo escribir el registro de errores: "_s + e.Message());
    }

    const QString summary = u"empresa "_s + QString::number(schedule.company) + u", "_s + window + u", sesión "_s
        + QString::number(sessionNumber) + (counts.isEmpty() ? QString() : u": "_s + counts);
    if (result == 0) {
        recordAttempt(connection, schedule, now, summary, today.toString(kDay));
        m_log(u"programación "_s + schedule.name + u": "_s + summary);
        return;
    }
    if (stopped) {
        recordAttempt(connection, schedule, now, summary + u"; detenida con el servidor"_s, QString());
        m_log(u"programación "_s + schedule.name + u" detenida con el servidor: "_s + summary + u", "_s
              + QString::number(done) + u" empleados procesados; se completa en el próximo ciclo"_s);
        return;
    }
    const QString firstError = errors.section(u"\r\n"_s, 0, 0);
    recordAttempt(connection, schedule, now, summary + u"; "_s + firstError, QString());
    m_log(u"programación "_s + schedule.name + u" falló: "_s + summary + u"; "_s + firstError
          + u"; se reintenta en el próximo ciclo"_s);
}

} // namespace appserver
