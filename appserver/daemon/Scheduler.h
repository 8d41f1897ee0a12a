// The daemon's daily notice runs of Servidor.ini's [Programacion NAME] sections and the scheduler that starts them.
#pragma once

#include "appserver/ServerConfig.h"
#include "appserver/notices/RunInput.h"

#include <QDateTime>
#include <QString>
#include <QTime>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace appserver {

// One daily notice run of the server's settings: a section
// "[Programacion NAME]" of Servidor.ini with Empresa, Lista (Vencimiento or
// Adaptacion), Hora (HH:MM, the server's local time), Dias (expiry: the
// notice goes this many days before the contract ends; 30 by default),
// Alias, Usuario and Password (the user its runs appear under, as a clerk's
// would; a file holding the password must be readable by its owner only)
// and Resumen (Si: after each run, the day's summary of the contracts at
// risk to the company's HR recipients, GN_CORNO's further recipients or
// those of ResumenPara, addresses separated by commas; No by default).
struct Schedule
{
    QString name;
    std::int16_t company = 0;
    notices::RunKind kind = notices::RunKind::Expiry;
    QTime time;
    int daysAhead = 30;
    QString alias;
    QString user;
    QString password; // never logged
    bool summary = false;
    QStringList summaryTo; // empty: GN_CORNO's further recipients
};

// The schedules of a settings file (none when it has no such section).
// Raises rtl::Exception naming the section and the key of a bad entry.
std::vector<Schedule> readSchedules(const QString &fileName);

// Runs the schedules in the daemon. Each tick, for each schedule whose time
// has come today and whose day is not done yet (table NM_PRGAV): it takes
// the schedule's lock (PostgreSQL: an advisory lock; SQLite: the schedule's
// row, claimed in one statement), reads the schedule's row again, logs in
// as the schedule's user on a server instance of its own and calls
// "Procesar" as the process form would, with the catch-up window: every
// notice day after the last run that accepted everything, up to today (an
// expiry list by its expiry dates, a probation list by each day's list as
// of that day); the ledger keeps a notice from going twice. The run's
// errors go to the error log (GN_LOGPR, GN_DLOGE) under the session's
// number, its progress rows are cleared afterwards. One log line per run.
//
// A day is done once no notice is left worth trying again: every one
// accepted, failed for good (no address, a merge field, a letter, a 5xx
// refusal: reported once that day, and again the next day while the window
// still holds it) or uncertain (waiting for the operator). Temporary
// failures (no connection, 4xx, the database, a run that could not start,
// notices another run had in hand) are tried again after a wait that
// doubles from one minute to an hour.
//
// Several daemons may share the database: only the one holding a
// schedule's lock runs it. The holder refreshes its lock row at every tick
// while it runs; a row not refreshed for three ticks, or left by a process
// of this host that is gone, is taken over. Every skip is logged with why.
class Scheduler
{
public:
    using Clock = std::function<QDateTime()>;
    using Log = std::function<void(const QString &)>;

    // `holder` names this daemon in the lock row (host, process and its
    // start: notices::thisProcess() by default).
    Scheduler(ServerConfig config, std::vector<Schedule> schedules, Log log, Clock clock = {},
              QString holder = QString());
    ~Scheduler();
    Scheduler(const Scheduler &) = delete;
    Scheduler &operator=(const Scheduler &) = delete;

    // A thread that ticks every `interval`, the first tick at once.
    void start(std::chrono::milliseconds interval);
    // Ends the thread after the run in progress; idempotent.
    void stop();

    // One pass over every schedule on the calling thread.
    void tick();

    // Replaces the schedules and the settings their runs use (SIGHUP),
    // from the next tick on; a run in progress ends as it began.
    void replaceSchedules(ServerConfig config, std::vector<Schedule> schedules);

private:
    // A schedule's temporary failures: when to try again, and how many so far.
    struct Retry
    {
        QDateTime notBefore;
        int failures = 0;
    };

    void runSchedule(const Schedule &schedule, const QDateTime &now);
    QString retryLater(const Schedule &schedule, const QDateTime &now);

    void adoptReplacement();

    ServerConfig m_config;
    std::vector<Schedule> m_schedules;
    std::mutex m_replacementMutex;
    std::optional<std::pair<ServerConfig, std::vector<Schedule>>> m_replacement;
    Log m_log;
    Clock m_clock;
    QString m_holder;
    std::chrono::milliseconds m_interval{60000};
    std::map<QString, Retry> m_retries; // by schedule, so that the list may be replaced
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

} // namespace appserver
