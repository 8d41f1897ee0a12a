// zelmar-appserverd: the application server daemon.

#include "Daemon.h"
#include "RequestLog.h"
#include "Scheduler.h"

#include "appserver/ServerConfig.h"
#include "appserver/VIrAraduServer.h"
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

int fail(const QString &message)
{
    std::fprintf(stderr, "zelmar-appserverd: %s\n", message.toLocal8Bit().constData());
    return 1;
}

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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // A console program with no window: the graphical application is there
    // for the fonts of the notice letters, on the offscreen platform
    // whether or not a display exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"zelmar-appserverd"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Servidor de aplicaciones (gRPC)"_s);
    parser.addHelpOption();
    const QCommandLineOption listen(u"listen"_s, u"Dirección: 127.0.0.1:PUERTO, localhost:0 o unix:/ruta"_s,
                                    u"ADDR"_s, u"127.0.0.1:50051"_s);
    const QCommandLineOption config(u"config"_s, u"Archivo de configuración (Servidor.ini)"_s, u"FILE"_s,
                                    appserver::ServerConfig::defaultFile());
    const QCommandLineOption tlsCert(u"tls-cert"_s, u"Certificado TLS (PEM)"_s, u"FILE"_s);
    const QCommandLineOption tlsKey(u"tls-key"_s, u"Clave privada TLS (PEM)"_s, u"FILE"_s);
    const QCommandLineOption tlsClientCa(u"tls-client-ca"_s,
                                         u"Autoridad de los certificados de cliente (PEM): exige uno firmado por ella"_s,
                                         u"FILE"_s);
    const QCommandLineOption log(u"log"_s, u"Registro de peticiones (por omisión stderr)"_s, u"FILE"_s);
    const QCommandLineOption idle(u"idle-timeout"_s, u"Segundos sin uso tras los que se cierra una sesión"_s,
                                  u"SECONDS"_s, u"28800"_s);
    const QCommandLineOption maxSessions(u"max-sessions"_s, u"Sesiones abiertas a la vez"_s, u"N"_s, u"256"_s);
    const QCommandLineOption loginTimeout(
        u"login-timeout"_s, u"Milisegundos sin uso tras los que se cierra una sesión que no ha iniciado"_s, u"MS"_s,
        u"15000"_s);
    const QCommandLineOption maxPending(u"max-pending-sessions"_s, u"Sesiones sin iniciar abiertas a la vez"_s,
                                        u"N"_s, u"64"_s);
    const QCommandLineOption maxPendingPerPeer(u"max-pending-per-peer"_s,
                                               u"Sesiones sin iniciar abiertas a la vez desde una dirección"_s, u"N"_s,
                                               u"16"_s);
    const QCommandLineOption maxPerUser(u"max-sessions-per-user"_s, u"Sesiones iniciadas de un usuario"_s, u"N"_s,
                                        u"16"_s);
    const QCommandLineOption maxStreams(u"max-streams"_s, u"Llamadas simultáneas por conexión"_s, u"N"_s, u"16"_s);
    const QCommandLineOption scheduleInterval(
        u"intervalo-programacion"_s,
        u"Milisegundos entre revisiones de las programaciones de Servidor.ini ([Programacion NOMBRE])"_s, u"MS"_s,
        u"60000"_s);
    parser.addOptions({listen, config, tlsCert, tlsKey, tlsClientCa, log, idle, maxSessions, loginTimeout, maxPending,
                       maxPendingPerPeer, maxPerUser, maxStreams, scheduleInterval});
    parser.process(app);

    appserver::DaemonOptions options;
    options.listenAddress = parser.value(listen);
    options.tlsCertificateFile = parser.value(tlsCert);
    options.tlsKeyFile = parser.value(tlsKey);
    options.tlsClientCaFile = parser.value(tlsClientCa);
    options.logFile = parser.value(log);
    qint64 number = 0;
    if (!positiveNumber(parser.value(idle), number))
        return fail(u"--idle-timeout espera un número de segundos"_s);
    options.idleTimeout = std::chrono::seconds(number);
    if (!positiveNumber(parser.value(maxSessions), number) || number == 0)
        return fail(u"--max-sessions espera un número positivo"_s);
    options.maxSessions = std::size_t(number);
    if (!positiveNumber(parser.value(loginTimeout), number))
        return fail(u"--login-timeout espera un número de milisegundos"_s);
    options.loginTimeout = std::chrono::milliseconds(number);
    const std::pair<const QCommandLineOption *, std::size_t *> counts[] = {
        {&maxPending, &options.maxPendingSessions},
        {&maxPendingPerPeer, &options.maxPendingPerPeer},
        {&maxPerUser, &options.maxSessionsPerUser},
    };
    for (const auto &[option, target] : counts) {
        if (!positiveNumber(parser.value(*option), number) || number == 0)
            return fail(u"--"_s + option->names().constFirst() + u" espera un número positivo"_s);
        *target = std::size_t(number);
    }
    if (!positiveNumber(parser.value(maxStreams), number) || number == 0 || number > 1000)
        return fail(u"--max-streams espera un número entre 1 y 1000"_s);
    options.maxStreamsPerConnection = int(number);
    if (!positiveNumber(parser.value(scheduleInterval), number) || number < 10)
        return fail(u"--intervalo-programacion espera un número de milisegundos, 10 o más"_s);
    const std::chrono::milliseconds scheduleEvery(number);

    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signalFd < 0)
        return fail(u"signalfd: "_s + QString::fromLocal8Bit(std::strerror(errno)));

    try {
        const appserver::ServerConfig serverConfig = appserver::ServerConfig::fromIniFile(parser.value(config));
        std::vector<appserver::Schedule> schedules = appserver::readSchedules(parser.value(config));
        appserver::Daemon daemon(serverConfig, options);
        daemon.start();
        // The scheduler's lines go to the daemon's log.
        std::unique_ptr<appserver::RequestLog> scheduleLog;
        std::unique_ptr<appserver::Scheduler> scheduler;
        if (!schedules.empty()) {
            scheduleLog = std::make_unique<appserver::RequestLog>(options.logFile);
            appserver::RequestLog *sink = scheduleLog.get();
            scheduleLog->event(QString::number(schedules.size()) + u" programaciones de avisos, revisadas cada "_s
                               + QString::number(scheduleEvery.count()) + u" ms"_s);
            scheduler = std::make_unique<appserver::Scheduler>(serverConfig, std::move(schedules),
                                                               [sink](const QString &line) { sink->event(line); });
        }
        std::printf("listening on %s\n", daemon.address().toLocal8Bit().constData());
        std::fflush(stdout);
        if (scheduler)
            scheduler->start(scheduleEvery);

        signalfd_siginfo info{};
        while (::read(signalFd, &info, sizeof info) < 0 && errno == EINTR) {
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
        return fail(e.Message());
    }
    ::close(signalFd);
    return 0;
}
