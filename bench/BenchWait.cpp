// The user-interface thread while the run's worker thread works.
//
// BM_Wait*: the CPU time it spends against the wall time of the wait, for
// the wait that sleeps between events (TThread::WaitForProcessingMessages)
// and for a loop that handles pending events with no pause between passes.
// A stand-in worker sleeps for the run; the window holds the progress page's
// gauge and labels, repainted by a timer as a busy run's refreshes would.
//
// BM_Refresh*: the progress monitor reading a demo database's register
// through the server class in-process while "Actualizar" is pressed every
// 250 ms: the longest the user interface went without handling its events
// (a 10 ms heartbeat), with the pause between remote reads kept without
// blocking, and with the pause slept on the user-interface thread.
//
// BM_EndToMessage: the process form's start button over a demo database
// through the server class in-process, whose "Procesar" answers after
// 200 ms with 50 error lines: the time from the worker's end (its answer
// returned) to the completion box, and from the box to the handler's end
// (the list page back and the register deleted).

#include "appserver/ServerConfig.h"
#include "appserver/VIrAraduServer.h"
#include "appserver/demo/DemoData.h"
#include "library/UGnLibre.h"
#include "platform/com/LoginRequest.h"
#include "platform/data/Connection.h"
#include "platform/rtl/DateTime.h"
#include "process/DNmCcont.h"
#include "process/UNmCcont.h"
#include "suite/SessionGlobals.h"
#include "platform/rtl/Thread.h"
#include "platform/ui/Application.h"
#include "platform/ui/Gauge.h"
#include "progress/UEstProc.h"
#include "suite/SDCOMConnection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Built suspended, so the caller can read its clocks before Start and the whole run falls inside
// the measured interval.
class StandInRun final : public rtl::TThread
{
public:
    explicit StandInRun(std::chrono::milliseconds length)
        : rtl::TThread(true)
        , m_length(length)
    {
    }
    // Waiting here, and not in the base class, keeps m_length alive until Execute has finished
    // reading it.
    ~StandInRun() override { WaitFor(); }

protected:
    void Execute() override { std::this_thread::sleep_for(m_length); }

private:
    std::chrono::milliseconds m_length;
};

// CPU time of the calling thread alone, in seconds: the worker's share is not in it. Both readings
// of a difference must therefore come from the same thread, here the one that waits.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

enum class Wait { Sleeping, Polling };

// Shared body of both wait benchmarks. CPU, wall time and ticks are summed over the iterations and
// turned into averages only after the loop, so the counters describe one run however many there
// were.
void waitForRun(benchmark::State &state, Wait wait)
{
    QWidget window;
    auto *bar = new ui::TGauge(&window);
    bar->setGeometry(10, 10, 500, 18);
    bar->setMaxValue(1000);
    auto *label = new QLabel(&window);
    label->setGeometry(10, 40, 500, 18);
    window.resize(520, 70);
    window.show();

    const auto length = std::chrono::milliseconds(state.range(0));
    double cpu = 0;
    double wall = 0;
    int ticks = 0;
    for (auto _ : state) {
        // Made anew in each iteration, so it stops when the iteration ends and the next run starts
        // with a full 100 ms interval.
        QTimer display;
        QObject::connect(&display, &QTimer::timeout, [&] {
            ++ticks;
            // The count goes on across iterations; the remainder keeps it within the gauge's 0 to
            // 999. A 3000 ms run gives about 30 ticks, so two iterations end near 60.
            bar->setProgress(ticks % 1000);
            label->setText(QString::number(ticks) + u" de 1000"_s);
        });
        display.start(100);
        StandInRun run(length);
        // Both clocks are read before Start, so the cost of starting the thread counts equally for
        // the two ways of waiting.
        const auto started = std::chrono::steady_clock::now();
        const double cpuStarted = threadCpuSeconds();
        run.Start();
        if (wait == Wait::Sleeping) {
            run.WaitForProcessingMessages();
        } else {
            // processEvents returns at once when nothing is pending, so this loop keeps the thread
            // busy until Finished turns true.
            while (!run.Finished())
                QCoreApplication::processEvents();
            run.WaitFor();
        }
        cpu += threadCpuSeconds() - cpuStarted;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    state.counters["ui_cpu_ms"] = benchmark::Counter(cpu * 1000 / static_cast<double>(state.iterations()));
    state.counters["wall_ms"] = benchmark::Counter(wall * 1000 / static_cast<double>(state.iterations()));
    // A ratio of the two sums, so it needs no division by the iterations: 0.3 s of CPU over 6 s of
    // wall time gives 5 percent.
    state.counters["ui_cpu_pct_of_core"] = benchmark::Counter(100.0 * cpu / wall);
    state.counters["display_ticks"] = benchmark::Counter(ticks / static_cast<double>(state.iterations()));
}

void BM_WaitSleeping(benchmark::State &state)
{
    waitForRun(state, Wait::Sleeping);
}

void BM_WaitPolling(benchmark::State &state)
{
    waitForRun(state, Wait::Polling);
}

// The alias is both the key of the configured database and the name sent at login, so the two uses
// must stay equal; the password likewise goes to the demo data and to the login.
const QString kAlias = u"NOMINA"_s;
const QString kPassword = u"bench-clave-2026"_s;

// A small demo database and a logged-in connection to the server class.
struct Server
{
    // Declared first and so destroyed last: the directory with the database file is removed only
    // after both connections are gone.
    QTemporaryDir folder;
    std::unique_ptr<suite::SDCOMConnection> connection;
    std::unique_ptr<data::TADConnection> direct;

    Server()
    {
        data::ConnectionSettings settings;
        settings.database = folder.filePath(u"bench.db"_s);
        direct = std::make_unique<data::TADConnection>();
        direct->setDriverName(u"SQLite"_s);
        direct->setSettings(settings);
        appserver::DemoOptions options;
        options.employeesPerCompany = 30;
        options.password = kPassword;
        // The data must exist before the login below, which is checked against this database with
        // the same password.
        appserver::generateDemoData(*direct, options);
        appserver::ServerConfig config;
        config.databases.emplace(kAlias, appserver::ServerConfig::Database{u"SQLite"_s, settings});
        // The factory holds its own copy of config, because it stays installed after this
        // constructor and its locals have ended.
        suite::SDCOMConnection::setLocalServerFactory(
            [config] { return std::make_unique<appserver::VIrAraduServer>(config); });
        connection = std::make_unique<suite::SDCOMConnection>();
        connection->setProtocol(u"Local"_s);
        connection->Open();
        variant::VariantArray args = com::LoginRequest{kAlias, u"DEMO"_s,         kPassword,      u"U"_s,
                                                       1,      com::kProgramCode, u"127.0.0.1"_s, u"Local"_s}
                                         .callArgs();
        if (connection->AppServer().Invoke(u"ProgramLogin"_s, args).toInteger() != 0)
            throw std::runtime_error("login refused");
        // The row the monitor will read: 77 and company 1 are the keys refreshDuringRun asks for,
        // and the final 10 equals the total it gives to InicializarEstado.
        direct->ExecSQL(u"INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, "
                        u"COD_PROG, NUM_RGPR) VALUES (77, 1, 1001, 'EMPLEADO', 5, 'DEMO', 'VIrAradu', 10)"_s,
                        data::TParams());
    }

    // The factory is shared by all connections of the process, so it is taken out when this server
    // goes.
    ~Server() { suite::SDCOMConnection::setLocalServerFactory({}); }
};

enum class Pause { Kept, Slept };

void refreshDuringRun(benchmark::State &state, Pause pause)
{
    // Built on the first call and reused by the second benchmark, so the demo data is generated
    // once for both and outside the measured time.
    static Server server;
    TDtmGnLibre library;
    DtmGnLibre = &library;
    QWidget window;
    auto *bar = new ui::TGauge(&window);
    auto *info = new QLabel(&window);
    auto *time = new QLabel(&window);
    auto *item = new QLabel(&window);
    window.show();

    qint64 longest = 0;
    int clicks = 0;
    for (auto _ : state) {
        // Comes before the assignments below, which write to the monitor's EstTimer.
        InicializarEstado(bar, 10, info, time, item, nullptr, false);
        EstTimer->FDComCnction = server.connection.get();
        EstTimer->FCodEmpr = 1;
        EstTimer->FInSessionID = 77;
        EstTimer->FDtHorInic = rtl::Now();
        QElapsedTimer sinceBeat;
        sinceBeat.start();
        QTimer heartbeat;
        // restart returns the milliseconds since the previous beat and begins the next measure. An
        // idle thread gives about 10; a handler that blocks for 1332 ms gives at least that. The
        // maximum is kept over all iterations.
        QObject::connect(&heartbeat, &QTimer::timeout, [&] { longest = std::max(longest, sinceBeat.restart()); });
        heartbeat.start(10);
        QTimer actualizar;
        QObject::connect(&actualizar, &QTimer::timeout, [&] {
            ++clicks;
            if (pause == Pause::Kept) {
                RefrescarEstado(server.connection.get(), 1, 77, bar, info, time, item, rtl::Now(), nullptr, QString());
            } else {
                EstTimer->ActEstado();
                // Two sleeps of 666 ms block the thread for 1332 ms per press. Missed timeouts do
                // not pile up in a QTimer, so a 3000 ms run sees only a few presses, against about
                // 12 at one every 250 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(666));
                std::this_thread::sleep_for(std::chrono::milliseconds(666));
            }
        });
        actualizar.start(250);
        StandInRun run(std::chrono::milliseconds(state.range(0)));
        const auto started = std::chrono::steady_clock::now();
        run.Start();
        run.WaitForProcessingMessages();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        FinalizarEstado();
    }
    // The monitor was given the gauge and labels of this window, so it is released before they are
    // destroyed at the end of the function.
    LiberarEstado();
    DtmGnLibre = nullptr;
    state.counters["longest_ui_stall_ms"] = benchmark::Counter(static_cast<double>(longest));
    state.counters["actualizar_clicks"] = benchmark::Counter(clicks / static_cast<double>(state.iterations()));
}

void BM_RefreshPauseKept(benchmark::State &state)
{
    refreshDuringRun(state, Pause::Kept);
}

void BM_RefreshPauseSlept(benchmark::State &state)
{
    refreshDuringRun(state, Pause::Slept);
}

// The argument is the run's length in milliseconds, and the reported time is the one given to
// SetIterationTime. The fixed iteration count keeps the library from choosing its own number of
// these long runs.
BENCHMARK(BM_WaitSleeping)->Arg(3000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaitPolling)->Arg(3000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshPauseKept)->Arg(3000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshPauseSlept)->Arg(3000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

// The server class with "Procesar" answered here.
class ProcesarAnswer final : public com::IAppServer
{
public:
    // Keeps only a reference to answered, so the caller's variable must outlive each instance the
    // factory makes.
    ProcesarAnswer(const appserver::ServerConfig &config, std::atomic<Clock::rep> &answered)
        : m_server(config)
        , m_answered(answered)
    {
    }
    // Passes each method but "Procesar" on to the real server, so login and queries behave as
    // usual. "Procesar" needs at least three arguments, since the error text goes back through
    // args[2].
    variant::Variant Invoke(const QString &method, variant::VariantArray &args) override
    {
        if (method != u"Procesar")
            return m_server.Invoke(method, args);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QStringList lines;
        for (int i = 0; i < 50; ++i) {
            lines.append(u"Empleado %1 EMPLEADO %1, destinatario e%1@x.co: rechazado por el servidor de correo: "
                         u"550 buzón inexistente"_s.arg(10000000 + i));
        }
        args[2] = variant::Variant::fromOleStr(lines.join(u"\r\n"_s));
        // Stamped after the text is built, so preparing the answer is not charged to the form. The
        // tick count fits an atomic, which lets the message box handler read it from another
        // thread.
        m_answered = Clock::now().time_since_epoch().count();
        return variant::Variant(std::int32_t(1));
    }
    data::DataPacket GetRecords(const QString &providerName, const QString &commandText,
                                const data::TParams &params) override
    {
        return m_server.GetRecords(providerName, commandText, params);
    }

private:
    appserver::VIrAraduServer m_server;
    std::atomic<Clock::rep> &m_answered;
};

void BM_EndToMessage(benchmark::State &state)
{
    static Server server;
    std::atomic<Clock::rep> answered{0};
    appserver::ServerConfig config;
    data::ConnectionSettings settings;
    settings.database = server.folder.filePath(u"bench.db"_s);
    config.databases.emplace(kAlias, appserver::ServerConfig::Database{u"SQLite"_s, settings});
    // Replaces the factory that Server installed, before the form makes its connection. It refers
    // to the local answered, so it must be removed before this function returns.
    suite::SDCOMConnection::setLocalServerFactory(
        [config, &answered] { return std::make_unique<ProcesarAnswer>(config, answered); });
    // The form logs in while it is being created, so the session globals have to be filled before
    // that.
    gStProtocolo = u"Local"_s;
    gStAliasCnx = kAlias;
    gStParUsu = u"DEMO"_s;
    gStParPas = kPassword;
    gStParEmp = u"1"_s;
    TDtmNmCcont process;
    DtmNmCcont = &process;
    TDtmGnLibre library;
    DtmGnLibre = &library;
    auto form = std::make_unique<TFrmNmCcont>();
    FrmNmCcont = form.get();
    process.setRemoteServer(form->DCOMCnction);
    process.setGeneralQuery(form->QryGeneral);
    form->show();

    double toBox = 0;
    double afterBox = 0;
    Clock::time_point shown;
    // Stands in for the modal box and answers at once, so no user is needed. The stored ticks
    // become a time point again: an answer at 200 ms and a box at 230 ms add 30 to toBox.
    ui::Application->setMessageBoxHandler([&](const QString &, const QString &, int) {
        shown = Clock::now();
        toBox += std::chrono::duration<double, std::milli>(shown - Clock::time_point(Clock::duration(answered.load())))
                     .count();
        return IDOK;
    });
    for (auto _ : state) {
        const auto started = Clock::now();
        // Returns only when the whole handler is done, so the time from shown to the next line is
        // what follows the box.
        form->BitBtnAceptaClick(form->BitBtnAcepta);
        afterBox += std::chrono::duration<double, std::milli>(Clock::now() - shown).count();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
    // Taken down in order: the handler refers to locals here, the monitor to the form's controls,
    // and the form to the data modules, which are destroyed last.
    ui::Application->setMessageBoxHandler({});
    LiberarEstado();
    form.reset();
    DtmGnLibre = nullptr;
    DtmNmCcont = nullptr;
    suite::SDCOMConnection::setLocalServerFactory({});
    const auto runs = static_cast<double>(state.iterations());
    state.counters["end_to_box_ms"] = benchmark::Counter(toBox / runs);
    state.counters["box_to_idle_ms"] = benchmark::Counter(afterBox / runs);
}

BENCHMARK(BM_EndToMessage)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Falls back to drawing without a screen only when neither variable is set. It has to precede
    // QApplication, which picks its platform plugin on construction.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::TApplication application;
    // The benchmarks reach the application object through this global, so it is set before they
    // run and cleared before the object is destroyed.
    ui::Application = &application;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ui::Application = nullptr;
    return 0;
}
