// TThread over QThread: priorities, the kept fatal error, and the wait that keeps serving events.
#include "Thread.h"

#include "Exceptions.h"

#include <QEventLoop>

using namespace Qt::StringLiterals;

namespace rtl {

namespace {

QThread::Priority qtPriority(TThreadPriority priority)
{
    switch (priority) {
    case TThreadPriority::tpIdle:
        return QThread::IdlePriority;
    case TThreadPriority::tpLowest:
        return QThread::LowestPriority;
    case TThreadPriority::tpLower:
        return QThread::LowPriority;
    case TThreadPriority::tpNormal:
        return QThread::NormalPriority;
    case TThreadPriority::tpHigher:
        return QThread::HighPriority;
    case TThreadPriority::tpHighest:
        return QThread::HighestPriority;
    case TThreadPriority::tpTimeCritical:
        return QThread::TimeCriticalPriority;
    }
    return QThread::NormalPriority;
}

} // namespace

TThread::TThread(bool CreateSuspended)
    : QThread(nullptr)
{
    // A thread not made suspended is started by its most derived class.
    Q_UNUSED(CreateSuspended);
}

TThread::~TThread()
{
    Terminate();
    WaitFor();
}

void TThread::Start()
{
    if (m_started)
        throw Exception(u"El hilo ya fue iniciado"_s);
    m_started = true;
    start(qtPriority(m_priority));
}

void TThread::run()
{
    try {
        Execute();
    } catch (const Exception &error) {
        m_fatalException = std::current_exception();
        m_fatalMessage = error.Message();
    } catch (const std::exception &error) {
        m_fatalException = std::current_exception();
        m_fatalMessage = QString::fromLocal8Bit(error.what());
    } catch (...) {
        m_fatalException = std::current_exception();
        m_fatalMessage = u"Error desconocido en el hilo"_s;
    }
    m_finished.store(true, std::memory_order_release);
}

void TThread::WaitFor()
{
    if (m_started)
        wait();
}

void TThread::WaitForProcessingMessages()
{
    if (!m_started)
        return;
    Q_ASSERT(QThread::currentThread() != this);
    if (!Finished()) {
        QEventLoop loop;
        // Connected before the look at Finished: an end in between posts
        // the quit, which the loop then finds waiting.
        connect(this, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        if (!Finished())
            loop.exec();
    }
    // finished() is emitted a little before Qt's own bookkeeping ends; the
    // object may be freed once this returns.
    wait();
}

} // namespace rtl
