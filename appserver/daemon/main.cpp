// zelmar-appserverd: the application server daemon.

#include "Daemon.h"
#include "RequestLog.h"
#include "Scheduler.h"

#include "appserver/ServerConfig.h"
#include "appserver/VIrAraduServer.h"
#include "platform/rtl/CommandLine.h"
#include "platform/rtl/Exceptions.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Turns the command line into DaemonOptions, starts the daemon and then waits on a signalfd until
// a signal ends it. Control runs straight down main: signals are blocked, options are parsed and
// checked, the configuration and its schedules are read, then the daemon starts, followed by the
// scheduler if there are schedules. SIGHUP runs a reload inside the wait loop, while SIGTERM or
// SIGINT leaves the loop for an ordered stop of runs, scheduler and daemon. Failures go through
// fail() and wrong options through usage(), which keeps exit statuses 1 and 2 apart.
int fail(const QString &message)
{
    std::fprintf(stderr, "zelmar-appserverd: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// Wrong usage: one line, status 2.
int usage(const QString &message)
{
    std::fprintf(stderr, "zelmar-appserverd: %s (vea zelmar-appserverd --help)\n", message.toLocal8Bit().constData());
    return 2;
}

// Zero is accepted in spite of the name, so callers that cannot take it also test number == 0. On
// text such as "12s" toLongLong stores 0 and clears ok, so value means nothing when this returns
// false; "-5" parses but is refused for its sign.
bool positiveNumber(const QString &text, qint64 &value)
{
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok && value >= 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Blocked before any thread exists, so that every thread inherits the
    // mask and the signals wait for the signalfd below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a pipe or socket whose other end is closed then fails with EPIPE instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    // A console program with no window: the graphical application is there
    // for the fonts of the notice letters, on the offscreen platform
    // whether or not a display exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    rtl::QuietenLibraryNotices();
    // The constructor picks the platform plugin from QT_QPA_PLATFORM, so the variable has to be
    // set before this line.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"zelmar-appserverd"_s);

    QCommandLineParser parser;
    // "-bogus" is one unknown option, not five.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Muestra esta ayuda."_s);
    const QCommandLineOption listen(u"listen"_s,
                                    u"Dirección donde escucha: 127.0.0.1:PUERTO, localhost:0 o unix:/ruta "
                                    u"(por omisión 127.0.0.1:50051). Sin TLS, solo un socket unix o loopback."_s,
                                    u"DIRECCIÓN"_s, u"127.0.0.1:50051"_s);
    const QCommandLineOption config(u"config"_s,
                                    u"Archivo de configuración (por omisión $ZELMAR_HOME/Version/Servidor.ini)."_s,
                                    u"ARCHIVO"_s, appserver::ServerConfig::defaultFile());
    const QCommandLineOption tlsCert(u"tls-cert"_s, u"Certificado TLS del servidor (PEM)."_s, u"ARCHIVO"_s);
    const QCommandLineOption tlsKey(u"tls-key"_s, u"Clave privada TLS (PEM), legible solo por su dueño."_s,
                                    u"ARCHIVO"_s);
    const QCommandLineOption tlsClientCa(
        u"tls-client-ca"_s, u"Autoridad de los certificados de cliente (PEM): exige uno firmado por ella."_s,
        u"ARCHIVO"_s);
    const QCommandLineOption plainNetwork(
        u"permitir-sin-tls"_s,
        u"Sirve sin TLS también una dirección de red (los inicios de sesión la cruzan sin cifrar)."_s);
    const QCommandLineOption log(u"log"_s, u"Registro de peticiones (por omisión la salida de errores)."_s,
                                 u"ARCHIVO"_s);
    const QCommandLineOption idle(u"idle-timeout"_s,
                                  u"Segundos sin uso tras los que se cierra una sesión (por omisión 28800)."_s,
                                  u"SEGUNDOS"_s, u"28800"_s);
    const QCommandLineOption maxSessions(u"max-sessions"_s, u"Sesiones abiertas a la vez (por omisión 256)."_s, u"N"_s,
                                         u"256"_s);
    const QCommandLineOption loginTimeout(
        u"login-timeout"_s,
        u"Milisegundos sin uso tras los que se cierra una sesión que no ha iniciado (por omisión 15000)."_s, u"MS"_s,
        u"15000"_s);
    const QCommandLineOption maxPending(
        u"max-pending-sessions"_s, u"Sesiones sin iniciar abiertas a la vez (por omisión 512)."_s, u"N"_s, u"512"_s);
    const QCommandLineOption maxPendingPerPeer(
        u"max-pending-per-peer"_s, u"Sesiones sin iniciar abiertas a la vez desde una dirección (por omisión 256)."_s,
        u"N"_s, u"256"_s);
    const QCommandLineOption maxPerUser(u"max-sessions-per-user"_s,
                                        u"Sesiones iniciadas de un usuario (por omisión 16)."_s, u"N"_s, u"16"_s);
    const QCommandLineOption maxStreams(u"max-streams"_s, u"Llamadas simultáneas por conexión (por omisión 16)."_s,
                                        u"N"_s, u"16"_s);
    const QCommandLineOption scheduleInterval(
        u"intervalo-programacion"_s,
        u"Milisegundos entre revisiones de las programaciones de Servidor.ini ([Programacion NOMBRE]; "
        u"por omisión 60000)."_s,
        u"MS"_s, u"60000"_s);
    // One list feeds both the parser and the help text. An option declared above but left out here
    // would be unknown to the parser.
    const QList<QCommandLineOption> all{
        help,        listen,       config,     tlsCert,           tlsKey,     tlsClientCa, plainNetwork,    log, idle,
        maxSessions, loginTimeout, maxPending, maxPendingPerPeer, maxPerUser, maxStreams,  scheduleInterval};
    parser.addOptions(all);
    // parse() only reports errors, whereas process() would print its own message and exit with
    // status 1; this way wrong usage keeps status 2.
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(rtl::CommandLineError(parser));
    // Tested before the positional arguments and the numbers, so "--help --max-sessions=x" still
    // prints the help and returns 0. An unknown option has already failed in parse().
    if (parser.isSet(help)) {
        std::fputs(rtl::CommandLineHelp(
                       u"zelmar-appserverd [opciones]"_s,
                       u"Servidor de aplicaciones de la suite (gRPC): atiende las sesiones de los clientes y corre "
                       u"las programaciones de avisos de Servidor.ini. SIGTERM o SIGINT lo detienen; SIGHUP vuelve "
                       u"a leer su configuración.\n"
                       u"Estado de salida: 0 detenido por una señal, 1 no pudo arrancar, 2 uso incorrecto."_s,
                       all)
                       .toLocal8Bit()
                       .constData(),
                   stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usage(u"argumento inesperado: "_s + parser.positionalArguments().constFirst());

    appserver::DaemonOptions options;
    options.listenAddress = parser.value(listen);
    options.tlsCertificateFile = parser.value(tlsCert);
    options.tlsKeyFile = parser.value(tlsKey);
    options.tlsClientCaFile = parser.value(tlsClientCa);
    options.allowPlainNetwork = parser.isSet(plainNetwork);
    options.logFile = parser.value(log);
    // Shared by all the checks below: each one overwrites it, so its value must be copied into the
    // options before the next check.
    qint64 number = 0;
    if (!positiveNumber(parser.value(idle), number))
        return usage(u"--idle-timeout espera un número de segundos"_s);
    options.idleTimeout = std::chrono::seconds(number);
    // The order of the two tests matters: number holds this option's value only once
    // positiveNumber has run.
    if (!positiveNumber(parser.value(maxSessions), number) || number == 0)
        return usage(u"--max-sessions espera un número positivo"_s);
    options.maxSessions = std::size_t(number);
    if (!positiveNumber(parser.value(loginTimeout), number))
        return usage(u"--login-timeout espera un número de milisegundos"_s);
    options.loginTimeout = std::chrono::milliseconds(number);
    // Ties each option to the field it fills. Another count that must be above zero needs only a
    // row here, since the loop takes the name for its message from the option itself.
    const std::pair<const QCommandLineOption *, std::size_t *> counts[] = {
        {&maxPending, &options.maxPendingSessions},
        {&maxPendingPerPeer, &options.maxPendingPerPeer},
        {&maxPerUser, &options.maxSessionsPerUser},
    };
    for (const auto &[option, target] : counts) {
        if (!positiveNumber(parser.value(*option), number) || number == 0)
            return usage(u"--"_s + option->names().constFirst() + u" espera un número positivo"_s);
        *target = std::size_t(number);
    }
    // The upper limit also makes the narrowing to int below exact: 5000000000 parses as a qint64
    // but is refused here.
    if (!positiveNumber(parser.value(maxStreams), number) || number == 0 || number > 1000)
        return usage(u"--max-streams espera un número entre 1 y 1000"_s);
    options.maxStreamsPerConnection = int(number);
    if (!positiveNumber(parser.value(scheduleInterval), number) || number < 10)
        return usage(u"--intervalo-programacion espera un número de milisegundos, 10 o más"_s);
    const std::chrono::milliseconds scheduleEvery(number);

    // Takes the same set that was blocked above; a signal that was not blocked would get its
    // default action instead of waiting here. No SFD_NONBLOCK is given, so the read in the loop
    // sleeps until a signal comes. From here on, each way out of main closes the descriptor.
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signalFd < 0)
        return fail(u"signalfd: "_s + QString::fromLocal8Bit(std::strerror(errno)));

    // Kept for the life of the process, because a reload reads the same path again.
    const QString configFile = parser.value(config);
    try {
        // Settings and schedules are both read before the daemon is built, so an rtl::Exception
        // from either one ends in the handler below with status 1 and nothing listening.
        const appserver::ServerConfig serverConfig = appserver::ServerConfig::fromIniFile(configFile);
        std::vector<appserver::Schedule> schedules = appserver::readSchedules(configFile);
        appserver::Daemon daemon(serverConfig, options);
        daemon.start();
        // The scheduler's lines, and the daemon's own, go to the daemon's log.
        appserver::RequestLog eventLog(options.logFile);
        // Null until there are schedules to run, which may first happen at a reload. It is
        // declared after eventLog because its callback holds a reference to that log, and so it is
        // destroyed first.
        std::unique_ptr<appserver::Scheduler> scheduler;
        // Only builds the scheduler; the caller starts it. At startup this lets the "listening on"
        // line go out before the first check of the schedules.
        const auto startScheduler = [&](const appserver::ServerConfig &settings,
                                        std::vector<appserver::Schedule> list) {
            eventLog.event(QString::number(list.size()) + u" programaciones de avisos, revisadas cada "_s
                           + QString::number(scheduleEvery.count()) + u" ms"_s);
            scheduler = std::make_unique<appserver::Scheduler>(
                settings, std::move(list), [&eventLog](const QString &line) { eventLog.event(line); });
        };
        if (!schedules.empty())
            startScheduler(serverConfig, std::move(schedules));
        // The address is asked of the daemon and not taken from the option, since an option such
        // as localhost:0 names no port.
        std::printf("listening on %s\n", daemon.address().toLocal8Bit().constData());
        // Output to a pipe or file is fully buffered, so without the flush a parent process
        // waiting for this line would not see it.
        std::fflush(stdout);
        if (scheduler)
            scheduler->start(scheduleEvery);

        // SIGHUP: the settings file and the TLS files again; what cannot be
        // read leaves what runs as it is.
        const auto reload = [&] {
            try {
                // Everything is read into locals first. If one of the reads throws, control goes
                // to the handler before the scheduler has been given anything.
                appserver::ServerConfig settings = appserver::ServerConfig::fromIniFile(configFile);
                std::vector<appserver::Schedule> list = appserver::readSchedules(configFile);
                const bool tls = daemon.reloadTls();
                // Counted before std::move(list), after which the size of the list can no longer
                // be relied on.
                const std::size_t count = list.size();
                // An existing scheduler takes the new list even when it is empty, so it goes on
                // running with no schedules. Without one, a scheduler is made only if there is
                // something to run.
                if (scheduler) {
                    scheduler->replaceSchedules(std::move(settings), std::move(list));
                } else if (count > 0) {
                    startScheduler(settings, std::move(list));
                    scheduler->start(scheduleEvery);
                }
                eventLog.event(u"configuración leída de nuevo de "_s + configFile + u": "_s + QString::number(count)
                               + u" programaciones de avisos"_s
                               + (tls ? u"; certificado y clave TLS leídos de nuevo"_s : QString()));
            } catch (const rtl::Exception &e) {
                // Handled here so that a mistake in the file does not reach the outer handler,
                // which would end the daemon.
                eventLog.event(u"no se pudo leer de nuevo la configuración ("_s + e.Message()
                               + u"); sigue en uso la anterior"_s);
            }
        };
        // Reloads run on this thread between two reads. Further SIGHUPs that arrive meanwhile stay
        // pending as one, since standard signals are not queued, and cause a single further
        // reload.
        for (;;) {
            signalfd_siginfo info{};
            const ssize_t got = ::read(signalFd, &info, sizeof info);
            if (got < 0 && errno == EINTR)
                continue;
            // Only a complete record for SIGHUP continues the loop. SIGTERM, SIGINT and a read
            // error other than EINTR all fall through to the break and stop the daemon.
            if (got == ssize_t(sizeof info) && info.ssi_signo == SIGHUP) {
                reload();
                continue;
            }
            break;
        }
        // Runs in progress (the clients' and the scheduler's) end after the
        // employee in hand, with what they sent recorded, before the
        // sessions close.
        appserver::VIrAraduServer::StopEveryRun();
        if (scheduler)
            scheduler->stop();
        daemon.shutdown(std::chrono::seconds(5));
    } catch (const rtl::Exception &e) {
        ::close(signalFd);
        // By now unwinding has destroyed the scheduler, the log and the daemon, in that order, as
        // far as they had been built.
        return fail(e.Message());
    }
    ::close(signalFd);
    return 0;
}
