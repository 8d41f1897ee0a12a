// A run's hand-over of its messages on a thread of its own, one at a time, while the run prepares the next.
#pragma once

#include "Delivery.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace notices {

// One message at a time goes to `delivery` on this object's thread, so that
// the run claims and archives the next notice while the mail server takes
// this one. The delivery is used from that thread only while a message is
// in hand; between finish() and the next start() the run may ask it
// anything (stopReason()) from its own.
class HandOver
{
public:
    explicit HandOver(Delivery &delivery);
    // Waits for the message in hand, if any; its outcome is then lost to the
    // run (the ledger keeps it handing over: uncertain, never sent twice).
    ~HandOver();
    HandOver(const HandOver &) = delete;
    HandOver &operator=(const HandOver &) = delete;

    // Hands `message` over; none may be in hand.
    void start(OutgoingMessage message);
    bool busy() const { return m_busy; }
    // Waits for the message in hand and gives how it fared; rethrows what
    // the delivery threw. None may be missing.
    DeliveryResult finish();

private:
    void work();

    Delivery &m_delivery;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<OutgoingMessage> m_message;  // to go
    std::optional<DeliveryResult> m_result;    // how it went
    std::exception_ptr m_failure;
    bool m_busy = false;  // the run's own view: started and not finished
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace notices
