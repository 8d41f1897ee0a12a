// One client session of the daemon: a server on a thread of its own, running queued calls one at a time.
#pragma once

#include "appserver/ServerConfig.h"
#include "appserver/VIrAraduServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace appserver {

// One client session of the daemon: a VIrAraduServer that lives on a thread
// of its own, since its database connection belongs to the thread that made
// it. Work is queued and runs there one call at a time, in order; callers
// wait on the future.
class SessionActor
{
public:
    using Clock = std::chrono::steady_clock;

    // Starts the thread, which creates the server. `peer` is where the
    // session was opened from (no port).
    SessionActor(ServerConfig config, std::size_t maxQueued, std::shared_ptr<LoginThrottle> throttle, QString peer);
    // Lets the queued work finish, destroys the server on its thread and
    // joins it.
    ~SessionActor();
    SessionActor(const SessionActor &) = delete;
    SessionActor &operator=(const SessionActor &) = delete;

    // Queues `work(server)`; its result or exception comes through the
    // future. Raises rtl::Exception when the session already has maxQueued
    // calls waiting.
    template<typename F>
    auto post(F work) -> std::future<std::invoke_result_t<F &, VIrAraduServer &>>
    {
        using R = std::invoke_result_t<F &, VIrAraduServer &>;
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        enqueue(
            [this, promise, work = std::move(work)](VIrAraduServer &server) mutable {
                // The session's state is settled before the caller hears back,
                // so that its next call sees it.
                try {
                    R result = work(server);
                    settle(&server);
                    promise->set_value(std::move(result));
                } catch (...) {
                    settle(&server);
                    promise->set_exception(std::current_exception());
                }
            },
            [this, promise](std::exception_ptr error) {
                settle(nullptr);
                promise->set_exception(std::move(error));
            });
        return future;
    }

    // Queues `work(server)`, then `reply(result, error)` on the session's
    // thread once the session's state is settled: work's result, or the
    // exception it raised (or that the server could not start). Lets the
    // session's thread answer the caller itself, without waking another.
    // `reply` must not raise. Raises rtl::Exception as post() does.
    template<typename F, typename Reply>
    void postWithReply(F work, Reply reply)
    {
        using R = std::invoke_result_t<F &, VIrAraduServer &>;
        auto answer = std::make_shared<Reply>(std::move(reply));
        enqueue(
            [this, answer, work = std::move(work)](VIrAraduServer &server) mutable {
                std::optional<R> result;
                std::exception_ptr error;
                try {
                    result.emplace(work(server));
                } catch (...) {
                    error = std::current_exception();
                }
                settle(&server);
                (*answer)(std::move(result), std::move(error));
            },
            [this, answer](std::exception_ptr error) {
                settle(nullptr);
                (*answer)(std::optional<R>(), std::move(error));
            });
    }

    // No call queued or running, and the server logged in after the last
    // one: a call that needs neither the database nor the session's state
    // may then be answered on the caller's thread, in its order.
    bool idleAndLoggedIn() const { return m_pending.load() == 0 && m_loggedIn.load(); }

    // When the session was last used, and whether a call is in progress;
    // the daemon expires idle sessions by them.
    void touch() { m_lastUse.store(Clock::now().time_since_epoch().count()); }
    Clock::time_point lastUse() const { return Clock::time_point(Clock::duration(m_lastUse.load())); }
    void beginCall()
    {
        ++m_calls;
        touch();
    }
    void endCall()
    {
        touch();
        --m_calls;
    }
    bool busy() const { return m_calls.load() > 0; }

    const QString &peer() const { return m_peer; }
    // Whether the server is logged in, and as whom, after the last call.
    bool loggedIn() const { return m_loggedIn.load(); }
    QString userCode() const
    {
        const std::lock_guard lock(m_userMutex);
        return m_userCode;
    }
    // Set on the session's thread by the call that logs in or out.
    void setLogin(bool loggedIn, const QString &userCode)
    {
        const std::lock_guard lock(m_userMutex);
        m_userCode = userCode;
        m_loggedIn = loggedIn;
    }

private:
    struct Task
    {
        std::function<void(VIrAraduServer &)> run;
        std::function<void(std::exception_ptr)> fail;
    };

    void enqueue(std::function<void(VIrAraduServer &)> run, std::function<void(std::exception_ptr)> fail);
    // After each task, on the session's thread.
    void settle(const VIrAraduServer *server);
    void loop(ServerConfig config, std::shared_ptr<LoginThrottle> throttle);

    const std::size_t m_maxQueued;
    const QString m_peer;
    std::atomic<bool> m_loggedIn{false};
    mutable std::mutex m_userMutex;
    QString m_userCode;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_queue;
    bool m_stopping = false;
    std::atomic<Clock::rep> m_lastUse;
    std::atomic<int> m_calls{0};
    std::atomic<int> m_pending{0}; // tasks queued or running
    std::thread m_thread;
};

} // namespace appserver
