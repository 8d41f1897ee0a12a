// The hand-over thread of a notice run: each message claimed and then handed over, one after the other.
#include "HandOver.h"

#include "Archive.h"

using namespace Qt::StringLiterals;

namespace notices {

HandOver::HandOver(Delivery &delivery, Ledger &runLedger, const data::TADConnection &connection, std::int32_t run,
                   rtl::TDateTime started, std::mutex *writes)
    : m_delivery(delivery)
    , m_runLedger(runLedger)
    , m_threaded(delivery.remote())
{
    if (m_threaded) {
        m_thread = std::thread([this, driver = connection.DriverName(), settings = connection.Settings(), run, started,
                                writes] { work(driver, settings, run, started, writes); });
    }
}

HandOver::~HandOver()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void HandOver::post(Message message)
{
    if (!m_threaded) {
        m_results.push_back(handOver(m_runLedger, message));
        ++m_inHand;
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(message));
    }
    ++m_inHand;
    m_wake.notify_all();
}

HandOver::Result HandOver::finish()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return !m_results.empty(); });
    Result result = std::move(m_results.front());
    m_results.pop_front();
    --m_inHand;
    return result;
}

HandOver::Result HandOver::handOver(Ledger &ledger, const Message &m)
{
    Result r;
    try {
        if (m.claimHere) {
            r.claim = ledger.claimArchived(m.key, m.recipientKind, m.message.messageId,
                                           Archive::sha256(m.message.rendered), rtl::Now());
            if (r.claim->claim != Ledger::Claim::Claimed)
                return r;
        }
        r.delivery = m_delivery.deliver(m.message);
    } catch (const data::EDatabaseError &e) {
        r.failure = e.Message();
        r.temporary = true;
    } catch (const rtl::Exception &e) {
        r.failure = e.Message();
    }
    return r;
}

void HandOver::work(const QString &driver, const data::ConnectionSettings &settings, std::int32_t run,
                    rtl::TDateTime started, std::mutex *writes)
{
    // The connection lives and dies on this thread, as the data layer wants.
    data::TADConnection own;
    own.setName(u"DBAvisosEntrega"_s);
    own.setDriverName(driver);
    own.setSettings(settings);
    Ledger ledger(own, run, started);
    ledger.shareWrites(writes);
    std::unique_lock lock(m_mutex);
    for (;;) {
        // What is in hand goes out even when the run is ending: once
        // posted, a message's hand-over is never cut short from here.
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
        if (m_queue.empty())
            return;
        const Message message = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        Result result = handOver(ledger, message);
        lock.lock();
        m_results.push_back(std::move(result));
        m_wake.notify_all();
    }
}

} // namespace notices
