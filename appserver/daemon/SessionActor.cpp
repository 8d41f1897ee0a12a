// A session's thread: its server made there, queued calls run in order, the connection closed where it was opened.
#include "SessionActor.h"

#include "platform/rtl/Exceptions.h"

using namespace Qt::StringLiterals;

namespace appserver {

// Runs one session's calls on a single thread, which also creates and destroys the server. Callers
// put tasks in a queue guarded by m_mutex, and loop() takes them out in order, waking on m_wake.
// The thread is the last member declared, so the mutex, the queue and the counters it uses exist
// before it starts.
SessionActor::SessionActor(ServerConfig config, std::size_t maxQueued, std::shared_ptr<LoginThrottle> throttle,
                           QString peer)
    : m_maxQueued(maxQueued)
    , m_peer(std::move(peer))
    , m_lastUse(Clock::now().time_since_epoch().count())
    , m_thread([this, config = std::move(config), throttle = std::move(throttle)]() mutable {
        loop(std::move(config), std::move(throttle));
    })
{
}

// Must not run on the session's own thread, which cannot join itself.
SessionActor::~SessionActor()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SessionActor::enqueue(std::function<void(VIrAraduServer &)> run, std::function<void(std::exception_ptr)> fail)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            throw rtl::Exception(u"La sesión se está cerrando"_s);
        if (m_queue.size() >= m_maxQueued)
            throw rtl::Exception(u"La sesión tiene demasiadas llamadas pendientes"_s);
        m_queue.push_back(Task{std::move(run), std::move(fail)});
        // Counted before the lock is released, so the thread cannot finish the task and lower the
        // count first.
        ++m_pending;
    }
    m_wake.notify_one();
}

void SessionActor::settle(const VIrAraduServer *server)
{
    if (server != nullptr)
        setLogin(server->loggedIn(), server->userCode());
    else
        setLogin(false, QString());
    // Lowered after the login state is stored, because idleAndLoggedIn() reads the count first: a
    // zero there means the state already reflects the last call.
    --m_pending;
}

void SessionActor::loop(ServerConfig config, std::shared_ptr<LoginThrottle> throttle)
{
    std::unique_ptr<VIrAraduServer> server;
    std::exception_ptr startError;
    try {
        server = std::make_unique<VIrAraduServer>(std::move(config), std::move(throttle));
        server->setPeer(m_peer);
    } catch (...) {
        // Kept rather than raised, as an exception leaving the thread would end the process; each
        // queued task then receives it through fail.
        startError = std::current_exception();
    }

    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // The wait ends with an empty queue only when stopping, so tasks queued before the
            // stop still run.
            if (m_queue.empty())
                break;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (server)
            task.run(*server);
        else
            task.fail(startError);
    }
    // The connection closes on the thread that opened it.
    server.reset();
}

} // namespace appserver
