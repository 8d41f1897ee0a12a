// The daily notice runs: catch-up from NM_PRGAV, the schedule's lock across daemons, retries with a doubling wait.
#include "Scheduler.h"

#include "appserver/StatementRegistry.h"
#include "appserver/VIrAraduServer.h"
#include "appserver/notices/Message.h"
#include "appserver/notices/ProcessIdentity.h"
#include "appserver/notices/RiskSummary.h"

#include "platform/com/LoginRequest.h"
#include "platform/com/RunCounts.h"
#include "platform/com/RunRequest.h"

#include "appserver/schema/Schema.h"

#include "platform/data/Connection.h"
#include "platform/data/NamedLock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using variant::Variant;
using variant::VariantArray;

namespace appserver {

namespace {

// Runs each configured schedule once its time of day has passed, until its NM_PRGAV row shows the
// day as done. The thread begun by start() calls tick(), which adopts a replaced configuration,
// passes over schedules that are too early or waiting for a retry, and hands the rest to
// runSchedule(). That takes the schedule's lock, reads the row again, works out the catch-up
// window, invokes the run on a server object of its own and files the outcome as complete,
// stopped, done for today or to be retried. The schedules and retries are used without a lock by
// tick(), so other threads go through replaceSchedules().
const QString kSectionPrefix = u"Programacion "_s;
// Year first and zero-padded, so that day texts compare as strings in the order of their dates;
// doneToday in runSchedule() relies on it.
const QString kDay = u"yyyy-MM-dd"_s;
// A lock row not refreshed for this many ticks belongs to a daemon that
// went away mid-run (or cannot reach the database).
constexpr int kStaleTicks = 3;
// Temporary failures are tried again after 1, 2, 4, ... minutes, at most an hour.
constexpr int kLongestRetryMinutes = 60;
// A probation schedule catches up at most this many days: any earlier day's
// probation periods have ended.
constexpr int kProbationCatchUpDays = 60;

// The condition that picks one schedule's row, shared by the reads, the update and the lock. Its
// three parameters come from keyParams(), so the two have to change together.
const QString kKey = u"NOM_PROG = :PST_NOM_PROG AND COD_EMPR = :PSM_COD_EMPR AND TIP_PERI = :PST_TIP_PERI"_s;

QString stampText(const QDateTime &value)
{
    return value.toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

// Names a schedule in m_retries and, behind a prefix, in the lock's name. Schedules that share a
// name but differ in company or period type therefore wait and lock apart.
QString retryKey(const Schedule &schedule)
{
    return schedule.name + u'|' + QString::number(schedule.company) + u'|' + notices::periodTypeOf(schedule.kind);
}

// Returns a fresh set each time, to which a caller may add parameters of its own, as
// recordAttempt() does.
data::TParams keyParams(const Schedule &schedule)
{
    data::TParams params;
    params.CreateParam(data::ftString, u"PST_NOM_PROG"_s, data::ptInput).setAsString(schedule.name);
    params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(schedule.company);
    params.CreateParam(data::ftString, u"PST_TIP_PERI"_s, data::ptInput)
        .setAsString(QString(notices::periodTypeOf(schedule.kind)));
    return params;
}

// The schedule's row says who holds its lock (and, on SQLite, is the lock).
data::LockRow lockRowOf(const Schedule &schedule)
{
    return {u"NM_PRGAV"_s, kKey, keyParams(schedule), u"SER_BLOQ"_s, u"FEC_BLOQ"_s};
}

// The schedule's lock across daemons, let go when it goes.
data::NamedLock lockSchedule(data::TADConnection &connection, const Schedule &schedule, const QString &holder,
                             const QDateTime &now, std::chrono::milliseconds interval)
{
    // The interval counts as at least one second, so very short ticks do not make a lock stale
    // almost at once: ticks of 60 s give 180 s, ticks of 100 ms still give 3 s.
    const qint64 staleMs = kStaleTicks * std::max<qint64>(interval.count(), 1000);
    // The callback says yes only for a holder known to be gone. Any other answer about its
    // liveness counts as no, and the age of the lock's refresh has to decide.
    return data::NamedLock(connection, u"NM_PRGAV|"_s + retryKey(schedule), lockRowOf(schedule), holder, now,
                           now.addMSecs(-staleMs),
                           [](const QString &other) { return notices::livenessOf(other) == notices::Liveness::Gone; });
}

// While a run holds the lock, its row is refreshed at every tick from a
// connection of its own, so that other daemons see the holder at work.
class LockRefresher
{
public:
    LockRefresher(const ServerConfig::Database &database, const Schedule &schedule, QString holder,
                  std::chrono::milliseconds interval, std::function<QDateTime()> clock)
    {
        // The thread works on copies of the database settings, the schedule, the holder and the
        // clock, so it does not depend on the caller's objects. It is started in the constructor's
        // body, when the mutex and the condition it waits on already exist.
        m_thread = std::thread([=, this] {
            data::TADConnection connection;
            connection.setName(u"DBProgramacionBloqueo"_s);
            connection.setDriverName(database.driverId);
            connection.setSettings(database.settings);
            std::unique_lock lock(m_mutex);
            // False means that the interval ran out and a refresh is due, true that the destructor
            // asked for the end. The first refresh comes one interval after the start, as the lock
            // has just been taken then.
            while (!m_wake.wait_for(lock, interval, [this] { return m_stopping; })) {
                // The database call runs without the mutex, so the destructor can set m_stopping
                // meanwhile; its join still waits for that call to finish.
                lock.unlock();
                try {
                    data::NamedLock::refresh(connection, lockRowOf(schedule), holder, clock());
                } catch (const rtl::Exception &) {
                    // Tried again at the next tick; three missed and the lock
                    // may be taken over, as for a daemon that went away.
                }
                lock.lock();
            }
        });
    }
    ~LockRefresher()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    LockRefresher(const LockRefresher &) = delete;
    LockRefresher &operator=(const LockRefresher &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

// The schedule's row: the last day that accepted everything, the last day
// done.
struct ScheduleRow
{
    QString lastSuccess;
    QString done;
};

ScheduleRow scheduleRow(data::TADConnection &connection, const Schedule &schedule)
{
    const data::DataPacket row = connection.selectRows(u"SELECT FEC_ULTI, FEC_HECH FROM NM_PRGAV WHERE "_s + kKey,
                                                       keyParams(schedule), QString());
    // No row reads as two empty days, the same as a schedule that has never run.
    if (row.rows.empty())
        return {};
    // Null becomes an empty text, which sorts before every day, so a new row never looks done.
    const auto text = [](const Variant &v) { return v.isEmptyOrNull() ? QString() : rtl::Trim(v.toString()); };
    return {text(row.rows.front()[0]), text(row.rows.front()[1])};
}

// Stores the time and result of an attempt, and moves a day column only when its argument is not
// empty. A complete run passes both days, a day closed with notices pending passes only doneDay,
// and a stopped or retried run passes neither. It only updates: runSchedule() has inserted the row
// beforehand.
void recordAttempt(data::TADConnection &connection, const Schedule &schedule, const QDateTime &now,
                   const QString &result, const QString &successDay, const QString &doneDay)
{
    data::TParams params = keyParams(schedule);
    params.CreateParam(data::ftString, u"PST_FEC_INTE"_s, data::ptInput).setAsString(stampText(now));
    // Only the first 1000 characters of the result are kept; the full errors go to
    // writeErrorLog().
    params.CreateParam(data::ftString, u"PST_RES_PROG"_s, data::ptInput).setAsString(result.left(1000));
    QString set = u"FEC_INTE = :PST_FEC_INTE, RES_PROG = :PST_RES_PROG"_s;
    if (!successDay.isEmpty()) {
        params.CreateParam(data::ftString, u"PST_FEC_ULTI"_s, data::ptInput).setAsString(successDay);
        set += u", FEC_ULTI = :PST_FEC_ULTI"_s;
    }
    if (!doneDay.isEmpty()) {
        params.CreateParam(data::ftString, u"PST_FEC_HECH"_s, data::ptInput).setAsString(doneDay);
        set += u", FEC_HECH = :PST_FEC_HECH"_s;
    }
    connection.ExecSQL(u"UPDATE NM_PRGAV SET "_s + set + u" WHERE "_s + kKey, params);
}

// The run's errors as a clerk's run leaves them: a log header and one row
// with every error of the run.
void writeErrorLog(data::TADConnection &connection, const Schedule &schedule, std::int32_t logNumber,
                   const QString &user, const QDateTime &start, const QString &errors)
{
    // The run's start fills both FEC_PROC and HOR_INIC, while the time of writing serves as its
    // end.
    const rtl::TDateTime begun = rtl::fromQDateTime(start);
    const rtl::TDateTime now = rtl::Now();
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(schedule.company);
    params.CreateParam(data::ftInteger, u"PIN_RMT_LOGP"_s, data::ptInput).setAsInteger(logNumber);
    params.CreateParam(data::ftString, u"PST_COD_USUA"_s, data::ptInput).setAsString(user);
    params.CreateParam(data::ftString, u"PST_COD_PROG"_s, data::ptInput).setAsString(com::kProgramCode.toUpper());
    params.CreateParam(data::ftDateTime, u"PDT_FEC_PROC"_s, data::ptInput).setAsDateTime(begun);
    params.CreateParam(data::ftDateTime, u"PDT_HOR_FINA"_s, data::ptInput).setAsDateTime(now);
    params.CreateParam(data::ftMemo, u"PST_TXT_ERRO"_s, data::ptInput).setAsString(errors);
    connection.ExecSQL(u"INSERT INTO GN_LOGPR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, "
                       u"FEC_PROC, HOR_INIC, HOR_FINA) VALUES (:PST_COD_USUA, :PDT_HOR_FINA, 'A', :PSM_COD_EMPR, "
                       u":PIN_RMT_LOGP, :PST_COD_USUA, :PST_COD_PROG, :PDT_FEC_PROC, :PDT_FEC_PROC, :PDT_HOR_FINA)"_s,
                       params);
    // The same parameters serve both inserts, so the detail row repeats the header's company, log
    // number, user, program and start, by which the two belong together.
    connection.ExecSQL(u"INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, "
                       u"FEC_PROC, RMT_THRD, TXT_ERRO) VALUES (:PST_COD_USUA, :PDT_HOR_FINA, 'A', :PSM_COD_EMPR, "
                       u":PIN_RMT_LOGP, :PST_COD_USUA, :PST_COD_PROG, :PDT_FEC_PROC, 0, :PST_TXT_ERRO)"_s,
                       params);
}

// Removes the rows GN_RGPRO holds for this run, found by the process number that runSchedule()
// gave it, which is the session number. The user is compared without regard to case or trailing
// blanks.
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

// Reads the sections that start with kSectionPrefix and leaves the others alone. A missing file
// gives an empty list, while one bad value throws and no schedule is returned, not even those read
// before it.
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
        // A missing key and a blank value both read as empty, so each check below treats them
        // alike.
        const auto text = [&](const QString &key) { return rtl::Trim(ini.ReadString(section, key, QString())); };
        // The message quotes what was read, which shows a comment written after a value.
        const auto bad = [&](const QString &key, const QString &why) {
            const QString read = ini.ValueExists(section, key) ? u" (se leyó "_s + key + u'=' + text(key) + u')'
                                                               : QString();
            return rtl::Exception(u"Programación ["_s + section + u"] de "_s + fileName + u": "_s + key + u' ' + why
                                  + read);
        };
        Schedule s;
        s.name = rtl::Trim(section.mid(kSectionPrefix.size()));
        if (s.name.isEmpty() || s.name.size() > 60)
            throw bad(u"el nombre"_s, u"debe tener de 1 a 60 caracteres"_s);
        std::int32_t company = 0;
        // The upper bound makes the cast below lossless: 40000 is refused here instead of wrapping
        // to -25536.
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
        // A missing hour gives an invalid time and is refused, so every schedule returned has a
        // time that tick() can compare.
        s.time = QTime::fromString(text(u"Hora"_s), u"H:mm"_s);
        if (!s.time.isValid())
            throw bad(u"Hora"_s, u"debe ser una hora HH:MM"_s);
        // An empty value keeps the default of Schedule. Text that is not a number becomes -1, so
        // that the range check below reports it.
        if (!text(u"Dias"_s).isEmpty() && !rtl::TryStrToInt(text(u"Dias"_s), s.daysAhead))
            s.daysAhead = -1;
        if (s.daysAhead < 0 || s.daysAhead > 366)
            throw bad(u"Dias"_s, u"debe estar entre 0 y 366"_s);
        const QString summary = text(u"Resumen"_s);
        if (summary.isEmpty() || rtl::SameText(summary, u"No"_s) || rtl::SameText(summary, u"N"_s))
            s.summary = false;
        else if (rtl::SameText(summary, u"Si"_s) || rtl::SameText(summary, u"Sí"_s) || rtl::SameText(summary, u"S"_s))
            s.summary = true;
        else
            throw bad(u"Resumen"_s, u"debe ser Si o No"_s);
        // Doubled or trailing commas are skipped, and blanks around an address are dropped before
        // it is checked and stored.
        for (const QString &address : text(u"ResumenPara"_s).split(u',', Qt::SkipEmptyParts)) {
            if (!notices::isPlainAddress(address.trimmed()))
                throw bad(u"ResumenPara"_s, u"debe ser una lista de direcciones de correo separadas por comas"_s);
            s.summaryTo.append(address.trimmed());
        }
        s.alias = text(u"Alias"_s);
        s.user = rtl::UpperCase(text(u"Usuario"_s));
        // Read without the trimming the other values get, since blanks at its ends may belong to
        // the password.
        s.password = ini.ReadString(section, u"Password"_s, QString());
        if (s.alias.isEmpty() || s.user.isEmpty())
            throw bad(u"Alias y Usuario"_s, u"son obligatorios"_s);
        // Gathered over all sections, because the permissions checked after the loop belong to the
        // file as a whole.
        holdsPassword = holdsPassword || !s.password.isEmpty();
        schedules.push_back(std::move(s));
    }
    if (holdsPassword) {
        const QFile::Permissions open = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        // One of these bits is enough to refuse the file: mode 640 fails through the group's read
        // bit, 600 passes. A file with no password in it may have any mode.
        if (QFileInfo(fileName).permissions() & open) {
            throw rtl::Exception(u"El archivo de configuración del servidor "_s + fileName
                                 + u" guarda la contraseña de una programación y otros usuarios pueden leerlo; "
                                   u"déjelo legible solo por su dueño (chmod 600)."_s);
        }
    }
    return schedules;
}

// Nothing runs before start(). An empty clock means the system's local time, and an empty holder
// means this process's own identity, which is the name other daemons see on the lock.
Scheduler::Scheduler(ServerConfig config, std::vector<Schedule> schedules, Log log, Clock clock, QString holder)
    : m_config(std::move(config))
    , m_schedules(std::move(schedules))
    , m_log(std::move(log))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
    , m_holder(std::move(holder))
{
    if (m_holder.isEmpty())
        m_holder = notices::thisProcess();
}

Scheduler::~Scheduler()
{
    stop();
}

void Scheduler::start(std::chrono::milliseconds interval)
{
    // A second start() while the thread exists changes nothing, its interval included.
    if (m_thread.joinable())
        return;
    // Set before the thread begins, because runSchedule() reads it there for the lock's stale
    // limit and the refresher.
    m_interval = interval;
    m_thread = std::thread([this, interval] {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            // The tick runs without the mutex, so stop() can set its flag during a long run. The
            // first tick comes at once, not after an interval.
            lock.unlock();
            tick();
            lock.lock();
            m_wake.wait_for(lock, interval, [this] { return m_stopping; });
        }
    });
}

// Returns once the tick in progress has ended. Calling it twice does no harm, as the thread is no
// longer joinable after the first join, and the destructor counts on that.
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

QString Scheduler::retryLater(const Schedule &schedule, const QDateTime &now)
{
    Retry &retry = m_retries[retryKey(schedule)];
    // The waits run 1, 2, 4, 8, 16, 32 and then 60 minutes: after six failures 1 << 6 is 64, which
    // the limit cuts to 60. Capping the exponent at 6 keeps the shift in range however many
    // failures follow.
    const int minutes = std::min(kLongestRetryMinutes, 1 << std::min(retry.failures, 6));
    ++retry.failures;
    retry.notBefore = now.addSecs(60LL * minutes);
    return u"se reintenta a las "_s + retry.notBefore.toString(u"HH:mm:ss"_s) + u" (en "_s + QString::number(minutes)
        + (minutes == 1 ? u" minuto)"_s : u" minutos)"_s);
}

// May be called while a tick runs: the new values are only left aside here. A second call before
// the next tick replaces the first one's.
void Scheduler::replaceSchedules(ServerConfig config, std::vector<Schedule> schedules)
{
    const std::lock_guard lock(m_replacementMutex);
    m_replacement.emplace(std::move(config), std::move(schedules));
}

// Called before tick() starts its loop, which holds references into m_schedules that a swap would
// leave dangling. Configuration and schedules change together, so aliases are looked up in the
// configuration they came with. m_retries is kept, so a schedule with an unchanged key goes on
// with its wait.
void Scheduler::adoptReplacement()
{
    const std::lock_guard lock(m_replacementMutex);
    if (!m_replacement)
        return;
    m_config = std::move(m_replacement->first);
    m_schedules = std::move(m_replacement->second);
    m_replacement.reset();
}

void Scheduler::tick()
{
    adoptReplacement();
    for (const Schedule &schedule : m_schedules) {
        // Read for each schedule, since the run of the one before may have taken long.
        const QDateTime now = m_clock();
        // Only the time of day counts. A 23:50 schedule missed one night is not run at 00:10 but
        // at 23:50 of the new day, when the catch-up window covers the lost one.
        if (now.time() < schedule.time)
            continue;
        const auto retry = m_retries.find(retryKey(schedule));
        if (retry != m_retries.end() && now < retry->second.notBefore)
            continue;
        try {
            runSchedule(schedule, now);
        } catch (const rtl::Exception &e) {
            // A failure is logged and put off here, so the schedules after it still get their
            // turn. NM_PRGAV is left alone, as the database itself may be what failed.
            m_log(u"programación "_s + schedule.name + u" falló: "_s + e.Message() + u"; "_s
                  + retryLater(schedule, now));
        }
    }
}

namespace {

// After a run: the day's summary of the contracts at risk to the company's
// HR recipients (once a day: the ledger keeps each recipient's summary of
// the day).
void sendSummary(data::TADConnection &connection, const ServerConfig &config, const Schedule &schedule,
                 const QDateTime &now, std::int32_t sessionNumber, const Scheduler::Log &log)
{
    const QString prefix = u"programación "_s + schedule.name + u": resumen de plazos de preaviso: "_s;
    // A summary that fails is only logged: the exception must not reach tick(), which would take
    // the run itself as failed.
    try {
        const notices::SummaryOutcome s = notices::sendRiskSummary(connection, config, schedule.company,
                                                                   com::kProgramCode, rtl::fromQDate(now.date()),
                                                                   sessionNumber, schedule.summaryTo);
        if (s.sent > 0) {
            log(prefix + QString::number(s.atRisk) + u" contratos en riesgo, enviado a "_s + QString::number(s.sent)
                + u" destinatarios"_s);
        }
        for (const QString &error : s.errors)
            log(prefix + error);
    } catch (const rtl::Exception &e) {
        log(prefix + u"no se pudo enviar: "_s + e.Message());
    }
}

} // namespace

// Does one schedule's work for the day of `now`. An rtl::Exception that leaves it makes tick() set
// a retry; a normal return means the day was already done, the lock is held elsewhere, or the
// outcome has been recorded.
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
    upgradeTable(connection, u"NM_PRGAV"_s);
    {
        data::TParams params = keyParams(schedule);
        // The row has to exist before the lock is taken and before recordAttempt() updates it. Two
        // daemons may get here together, and the conflict clause lets the second pass.
        connection.ExecSQL(u"INSERT INTO NM_PRGAV (NOM_PROG, COD_EMPR, TIP_PERI) VALUES (:PST_NOM_PROG, :PSM_COD_EMPR, "
                           u":PST_TIP_PERI) ON CONFLICT (NOM_PROG, COD_EMPR, TIP_PERI) DO NOTHING"_s,
                           params);
    }

    const QDate today = now.date();
    const QString todayText = today.toString(kDay);
    const auto doneToday = [&todayText](const ScheduleRow &row) {
        // Either day closes the schedule for today. With >= a day later than today counts too, so
        // a clock set back does not repeat a run.
        return row.lastSuccess >= todayText || row.done >= todayText;
    };
    // Looked up before locking, so that the ticks after a finished run cost one query and no lock.
    if (doneToday(scheduleRow(connection, schedule)))
        return;
    // Held until the function returns, whichever way it leaves, so recording the outcome is
    // covered too.
    const data::NamedLock lock = lockSchedule(connection, schedule, m_holder, now, m_interval);
    // No retry wait is set for a lock held elsewhere: the next tick simply asks again.
    if (!lock.held()) {
        m_log(u"programación "_s + schedule.name + u": no se ejecuta ahora: la está ejecutando "_s
              + (lock.otherHolder().isEmpty() ? u"otro servidor"_s : lock.otherHolder())
              + (lock.otherRefreshed().isEmpty() ? QString() : u" (al día a las "_s + lock.otherRefreshed() + u')'));
        return;
    }
    if (!lock.takenFrom().isEmpty()) {
        m_log(u"programación "_s + schedule.name + u": el bloqueo de "_s + lock.takenFrom()
              + u" quedó de un proceso que ya no existe; se libera"_s);
    }
    // Read again under the lock: another daemon may have just finished it.
    const ScheduleRow row = scheduleRow(connection, schedule);
    if (doneToday(row))
        return;
    // Declared after the lock and so destroyed before it: the refreshing thread has ended by the
    // time the lock is let go.
    const LockRefresher refresher(*database, schedule, m_holder, m_interval, m_clock);

    // The catch-up window: every notice day after the last one that
    // accepted everything.
    const bool expiry = schedule.kind == notices::RunKind::Expiry;
    const QDate lastDay = QDate::fromString(row.lastSuccess, kDay);
    // The first run of a schedule takes every contract not yet ended: a
    // notice late is better than none.
    // A contract that has ended by now gets no notice, however long the
    // daemon was off.
    QDate from = lastDay.isValid() ? std::max(lastDay.addDays(1 + schedule.daysAhead), today) : today;
    QDate to = today.addDays(schedule.daysAhead);
    if (!expiry) {
        // Each missed day's probation list, as of that day.
        from = lastDay.isValid() ? std::clamp(lastDay.addDays(1), today.addDays(-kProbationCatchUpDays), today) : today;
        to = today;
    }
    // An expiry run always gets its window. A probation run gets one only when days were missed,
    // and otherwise sends 0 for both ends.
    const bool catchUp = expiry || from < today;

    VIrAraduServer server(m_config);
    VariantArray appServer{Variant::fromOleStr(u"Programador"_s), Variant::fromOleStr(QString())};
    server.Invoke(u"Set_Appserver"_s, appServer);
    const com::LoginRequest request{.alias = schedule.alias,
                                    .userCode = schedule.user,
                                    .password = schedule.password,
                                    .company = schedule.company,
                                    .address = u"127.0.0.1"_s,
                                    .protocol = u"Programador"_s};
    VariantArray login = request.callArgs();
    // The call leaves its answer in the same array, from which the error text here and the session
    // data below are read. A refused login throws, so it is tried again with the growing wait.
    if (server.Invoke(u"ProgramLogin"_s, login).toInteger() != 0)
        throw rtl::Exception(u"Error al iniciar sesión: "_s + com::LoginRequest::errorText(login));
    com::LoginAnswer answer;
    if (!com::LoginAnswer::fromArgs(login[1], answer))
        throw rtl::Exception(u"El servidor de aplicaciones no devolvió los datos de la sesión"_s);
    // This one number also serves as the run's process number, the error log's number and the key
    // for clearing the progress rows.
    const std::int32_t sessionNumber = answer.sessionNumber;

    const com::RunRequest input{.statement = expiry ? providerStatements(u"DtsPNmEmple2"_s)->front().text : QString(),
                                .probation = !expiry,
                                .expiry = expiry,
                                .from = catchUp ? rtl::fromQDate(from) : 0,
                                .to = catchUp ? rtl::fromQDate(to) : 0,
                                .processNumber = sessionNumber};
    // The run's input, then two places that Procesar fills: the counts and the error text.
    VariantArray args{input.toArgs(), Variant(), Variant::fromOleStr(QString())};
    const int result = server.Invoke(u"Procesar"_s, args).toInteger();
    const QString errors = args[2].toString();
    server.logout();

    QString window = expiry ? u"Vencimiento de Contrato del "_s + from.toString(kDay) + u" al "_s + to.toString(kDay)
                            : u"Periodo de Adaptación"_s;
    if (!expiry && from < today)
        window += u" de los días del "_s + from.toString(kDay) + u" al "_s + to.toString(kDay);
    QString counts;
    com::RunCounts runCounts;
    const bool countsKnown = com::RunCounts::fromArgs(args[1], runCounts);
    // Stopped with the daemon: the employees done so far.
    const bool stopped = runCounts.stopped;
    const int done = runCounts.processed;
    const int temporary = runCounts.temporary;
    const int inProgress = runCounts.inProgress;
    // Temporary failures are part of the failed count: 5 failed with 2 temporary leave 3 that a
    // retry today would not mend. The uncertain are counted apart.
    const int permanent = runCounts.failed - temporary;
    const int uncertain = runCounts.uncertain;
    if (countsKnown) {
        counts = QString::number(runCounts.accepted) + u" aceptados, "_s + QString::number(runCounts.skipped)
            + u" ya enviados, "_s + QString::number(runCounts.failed) + u" fallidos, "_s + QString::number(uncertain)
            + u" sin confirmar"_s;
        if (inProgress > 0)
            counts += u", "_s + QString::number(inProgress) + u" en curso en otra ejecución"_s;
    }
    // Caught here because the run has already happened: trouble with the log must not keep its
    // outcome from being recorded below.
    try {
        // A run stopped before its first employee did nothing worth a log.
        if (!errors.isEmpty() && (!stopped || done > 0))
            writeErrorLog(connection, schedule, sessionNumber, schedule.user, now, errors);
        clearProgress(connection, schedule, sessionNumber, schedule.user);
    } catch (const rtl::Exception &e) {
        m_log(u"programación "_s + schedule.name + u": no se pudo escribir el registro de errores: "_s + e.Message());
    }
    // Reached by stopped and failed runs too, so the summary does not wait for a complete run.
    if (schedule.summary)
        sendSummary(connection, m_config, schedule, now, sessionNumber, m_log);

    const QString summary = u"empresa "_s + QString::number(schedule.company) + u", "_s + window + u", sesión "_s
        + QString::number(sessionNumber) + (counts.isEmpty() ? QString() : u": "_s + counts);
    // The errors are separated by CR LF; the row and the log line quote just the first.
    const QString firstError = errors.section(u"\r\n"_s, 0, 0);
    // A zero result alone is not enough: employees in progress in another run, or counts that
    // could not be read, keep the day open. Moving both days here also sets where the next
    // catch-up window starts.
    if (result == 0 && countsKnown && inProgress == 0) {
        m_retries.erase(retryKey(schedule));
        recordAttempt(connection, schedule, now, summary, todayText, todayText);
        m_log(u"programación "_s + schedule.name + u": "_s + summary);
        return;
    }
    // Tested before the branch below, which would otherwise close the day for a stopped run
    // without temporary failures. No day is moved and no retry wait is set, so the next tick of a
    // daemon can finish the work.
    if (stopped) {
        recordAttempt(connection, schedule, now, summary + u"; detenida con el servidor"_s, QString(), QString());
        m_log(u"programación "_s + schedule.name + u" detenida con el servidor: "_s + summary + u", "_s
              + QString::number(done) + u" empleados procesados; se completa en el próximo ciclo"_s);
        return;
    }
    if (countsKnown && temporary == 0 && inProgress == 0) {
        // Nothing a retry could mend today: what fails for good is reported
        // again tomorrow, the uncertain wait for the operator.
        m_retries.erase(retryKey(schedule));
        // Only the done day moves. The last success stays where it was, so tomorrow's window
        // starts from the same point and takes in the employees that failed today.
        recordAttempt(connection, schedule, now, summary + u"; "_s + firstError, QString(), todayText);
        QString pending;
        if (permanent > 0)
            pending += QString::number(permanent) + u" fallan hasta que se corrijan sus datos"_s;
        if (uncertain > 0) {
            pending += (pending.isEmpty() ? QString() : u", "_s) + QString::number(uncertain)
                + u" sin confirmar esperan la decisión del operador (zelmar-avisos inciertos)"_s;
        }
        m_log(u"programación "_s + schedule.name + u": terminada por hoy con avisos pendientes: "_s + summary + u"; "_s
              + firstError + u"; "_s + pending);
        return;
    }
    // What is left is temporary failures, employees in progress elsewhere, or unreadable counts.
    // Neither day moves, so the schedule stays due and runs again once the wait is over.
    const QString again = retryLater(schedule, now);
    recordAttempt(connection, schedule, now, summary + u"; "_s + firstError, QString(), QString());
    m_log(u"programación "_s + schedule.name + u" falló: "_s + summary + u"; "_s + firstError + u"; "_s + again);
}

} // namespace appserver
