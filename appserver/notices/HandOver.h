// A run's hand-over of its messages on a thread of its own, each claimed there right before it goes.
#pragma once

#include "Delivery.h"
#include "Ledger.h"

#include "platform/data/Connection.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace notices {

// The messages of a run go to `delivery` one after the other on this
// object's thread, so that the run builds and archives the next notice
// while the mail server takes this one. A message archived before its claim
// is claimed there, on a connection of the thread's own, right before it
// goes (Ledger::claimArchived): no notice is taken before its turn, so a run
// that dies leaves handing over only what it was handing over. The
// delivery is used from that thread only while messages are in hand;
// between the last finish() and the next post() the run may ask it
// anything (stopReason()) from its own. A local delivery (not remote())
// goes at once on the run's thread, claimed through the run's own ledger.
class HandOver
{
public:
    struct Message
    {
        NoticeKey key;
        QChar recipientKind;
        OutgoingMessage message; // rendered and archived
        bool claimHere = true;   // false: the run claimed it already
    };
    struct Result
    {
        std::optional<Ledger::ClaimResult> claim; // when claimed here
        std::optional<DeliveryResult> delivery;   // when it went
        QString failure;                          // what the claim or the delivery threw instead
        bool temporary = false;                   // ... and whether it was the database
    };

    // The claims go through a ledger of the run's (`run`, `started`) on a
    // connection like `connection`, its writes behind `writes`.
    HandOver(Delivery &delivery, Ledger &runLedger, const data::TADConnection &connection, std::int32_t run,
             rtl::TDateTime started, std::mutex *writes);
    // Hands over what is in hand first; outcomes not fetched are lost to the
    // run (their notices stay handing over: uncertain, never sent twice).
    ~HandOver();
    HandOver(const HandOver &) = delete;
    HandOver &operator=(const HandOver &) = delete;

    void post(Message message);
    // How many posted have not been fetched by finish().
    std::size_t inHand() const { return m_inHand; }
    // Waits for the oldest posted and gives how it fared.
    Result finish();

private:
    void work(const QString &driver, const data::ConnectionSettings &settings, std::int32_t run, rtl::TDateTime started,
              std::mutex *writes);
    Result handOver(Ledger &ledger, const Message &message);

    Delivery &m_delivery;
    Ledger &m_runLedger;
    const bool m_threaded;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Message> m_queue;
    std::deque<Result> m_results;
    std::size_t m_inHand = 0; // the run's own count
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace notices
