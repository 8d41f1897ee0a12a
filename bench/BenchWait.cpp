// The user-interface thread while the run's worker thread works: the CPU
// time it spends against the wall time of the wait, for the wait that
// sleeps between events (TThread::WaitForProcessingMessages) and for a loop
// that handles pending events with no pause between passes. A stand-in
// worker sleeps for the run; the window holds the progress page's gauge and
// labels, repainted by a timer as a busy run's refreshes would.

#include "platform/rtl/Thread.h"
#include "platform/ui/Gauge.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

class StandInRun final : public rtl::TThread
{
public:
    explicit StandInRun(std::chrono::milliseconds length)
        : rtl::TThread(true)
        , m_length(length)
    {
    }
    ~StandInRun() override { WaitFor(); }

protected:
    void Execute() override { std::this_thread::sleep_for(m_length); }

private:
    std::chrono::milliseconds m_length;
};

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

enum class Wait { Sleeping, Polling };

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
        QTimer display;
        QObject::connect(&display, &QTimer::timeout, [&] {
            ++ticks;
            bar->setProgress(ticks % 1000);
            label->setText(QString::number(ticks) + u" de 1000"_s);
        });
        display.start(100);
        StandInRun run(length);
        const auto started = std::chrono::steady_clock::now();
        const double cpuStarted = threadCpuSeconds();
        run.Start();
        if (wait == Wait::Sleeping) {
            run.WaitForProcessingMessages();
        } else {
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

BENCHMARK(BM_WaitSleeping)->Arg(3000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaitPolling)->Arg(3000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
