// The hand-over thread of a notice run: one message at a time to the run's delivery.
#include "HandOver.h"

namespace notices {

HandOver::HandOver(Delivery &delivery)
    : m_delivery(delivery)
    , m_thread([this] { work(); })
{
}

HandOver::~HandOver()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void HandOver::start(OutgoingMessage message)
{
    {
        const std::lock_guard lock(m_mutex);
        m_message = std::move(message);
        m_result.reset();
        m_failure = nullptr;
    }
    m_busy = true;
    m_wake.notify_all();
}

DeliveryResult HandOver::finish()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_result.has_value() || m_failure != nullptr; });
    m_busy = false;
    if (m_failure != nullptr) {
        const std::exception_ptr failure = std::exchange(m_failure, nullptr);
        std::rethrow_exception(failure);
    }
    DeliveryResult result = std::move(*m_result);
    m_result.reset();
    return result;
}

void HandOver::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The message in hand goes out even when the run is ending: once
        // started, its hand-over is never cut short from here.
        m_wake.wait(lock, [this] { return m_message.has_value() || m_stopping; });
        if (!m_message)
            return;
        const OutgoingMessage message = std::move(*m_message);
        m_message.reset();
        lock.unlock();
        std::optional<DeliveryResult> result;
        std::exception_ptr failure;
        try {
            result = m_delivery.deliver(message);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        m_result = std::move(result);
        m_failure = failure;
        m_wake.notify_all();
    }
}

} // namespace notices
