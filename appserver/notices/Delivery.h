// Where a run's messages go (outbox folder or SMTP), how each fared, and when a delivery gives up.
#pragma once

#include "Message.h"

#include <QString>

#include <memory>

namespace appserver {
struct ServerConfig;
}

namespace notices {

// How one message fared.
enum class Outcome {
    Accepted,  // the server (or the outbox) took it
    Refused,   // the server said no for good (5xx); its reply is kept
    Failed,    // not handed over: no connection, a temporary refusal, ...
    Uncertain, // handed over whole, but its acceptance never came back
};

struct DeliveryResult
{
    Outcome outcome = Outcome::Failed;
    QString reply; // the server's reply or the reason, for the ledger and the error text
};

// Where a run's messages go. One instance serves one run, on one thread;
// an SMTP delivery keeps its connection from one message to the next.
class Delivery
{
public:
    virtual ~Delivery();
    virtual DeliveryResult deliver(const OutgoingMessage &message) = 0;
    // Whether a message handed over by an earlier run that then went away
    // can be found to have arrived (the outbox can look; a mail server
    // cannot). Accepted when found.
    virtual bool arrived(const QString &messageId) const;
    // Empty while the delivery goes on. Once it has given up (the mail
    // server stopped answering, or its settings cannot work), why: every
    // later message then fails at once, and the run ends saying so.
    virtual QString stopReason() const;
    // Whether a message waits on another machine while it goes (a mail
    // server): worth handing over on a thread of its own while the run
    // prepares the next. A local one (the outbox) goes on the run's thread.
    virtual bool remote() const;
};

// Writes each message as <key>.eml in `folder` (created when missing):
// first under a temporary name in the same folder, synced, then renamed, so
// that a reader never sees half a message.
class OutboxDelivery : public Delivery
{
public:
    explicit OutboxDelivery(QString folder);
    DeliveryResult deliver(const OutgoingMessage &message) override;
    bool arrived(const QString &messageId) const override;

    QString fileFor(const QString &messageId) const;

private:
    QString m_folder;
};

// The delivery the server's settings ask for.
std::unique_ptr<Delivery> makeDelivery(const appserver::ServerConfig &config);

} // namespace notices
