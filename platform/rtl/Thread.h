// TThread, the platform's thread class: Execute on its own thread, its error kept, WaitFor and the event-serving wait.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <exception>

namespace rtl {

// The platform's thread priorities; tpHigher is one step above normal.
enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The platform's thread class: Execute runs on a thread of its own once the
// thread is started. An error that ends Execute is kept as the thread's
// FatalException instead of ending the process; Finished turns true after
// Execute has returned and that error is stored, so that whoever sees it
// true may read everything Execute wrote.
//
// A thread made suspended waits for Start. The base cannot start a thread
// whose Execute is not built yet: a class made not suspended calls Start
// at the end of its own constructor. A class with data of its own that
// Execute uses waits for the thread in its own destructor (WaitFor), since
// the base's destructor runs after that data is gone.
class TThread : public QThread
{
public:
    explicit TThread(bool CreateSuspended);
    ~TThread() override;

    // Starts the thread with Priority. Raises rtl::Exception when it has
    // been started already.
    void Start();
    // Asks Execute to stop; Execute looks at Terminated when it can.
    void Terminate() { m_terminated.store(true, std::memory_order_relaxed); }
    bool Terminated() const { return m_terminated.load(std::memory_order_relaxed); }
    bool Started() const { return m_started; }
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }

    // Taken when the thread starts; the system may not grant it (on Linux a
    // normal user's threads all run at the same priority).
    TThreadPriority Priority() const { return m_priority; }
    void setPriority(TThreadPriority priority) { m_priority = priority; }

    // The error that ended Execute, null when it returned normally; read
    // only once Finished is true. FatalMessage is its text (rtl::Exception's
    // Message, another error's what()).
    std::exception_ptr FatalException() const { return m_fatalException; }
    const QString &FatalMessage() const { return m_fatalMessage; }

    // Blocks until the thread has finished; at once for a thread that was
    // never started.
    void WaitFor();
    // Waits for the end of the thread on a thread with an event loop (the
    // user-interface thread) without blocking it: its events (painting,
    // timers, input) are handled as they come, and between them it sleeps
    // until the next one or the thread's end, which ends the wait at once.
    // A wait that some other code ends early (the application quitting)
    // blocks for the rest. At once for a thread that was never started.
    void WaitForProcessingMessages();

protected:
    virtual void Execute() = 0;

private:
    void run() final;

    bool m_started = false;
    TThreadPriority m_priority = TThreadPriority::tpNormal;
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_finished{false};
    std::exception_ptr m_fatalException;
    QString m_fatalMessage;
};

} // namespace rtl
