// runNotices, the one implementation of "Procesar"'s notices for the server, the scheduler and zelmar-run.
#pragma once

#include "Delivery.h"
#include "Letter.h"
#include "RunInput.h"

#include "platform/data/Connection.h"

#include <QStringList>

#include <cstdint>
#include <functional>

namespace notices {

// Who runs: the logged-in session.
struct RunContext
{
    std::int16_t company = 0;
    QString userCode;
    QString programCode;
    std::int32_t sessionNumber = 0; // the ledger's claim owner
    QString sender;                 // the From address
    QString senderName;             // shown beside it in the From header
    QString pictureFolder;          // where letters' pictures come from
    rtl::TDateTime today = 0;
    // Asked between employees: true ends the run after the employee in
    // hand, whose notices are all sent and recorded. None: never.
    std::function<bool()> stopRequested;
    QString archiveFolder; // where each message is kept before it is handed over
};

struct RunOutcome
{
    int employees = 0;
    int accepted = 0;  // simulating: built and written to the preview
    int skipped = 0;   // accepted by an earlier run, or by another run during this one
    int failed = 0;    // refused or failed, per recipient or per employee
    int uncertain = 0; // handed over, acceptance unknown: waiting for the operator
    // Of `failed`, those worth trying again soon: no connection, a
    // temporary refusal (4xx), a timeout, the database. The others fail for
    // good until someone mends the data (no address, an unknown merge field,
    // a letter that cannot be made, a refusal with 5xx).
    int temporary = 0;
    int inProgress = 0;  // being handed over by another run that still lives
    QStringList errors;  // one line per failure, naming the employee
    QStringList notes;   // what was skipped or is in another run's hands, for the log
    QStringList preview; // simulating: one line per notice that would go (recipient, subject)
    int processed = 0;   // employees done; fewer than `employees` when stopped
    bool stopped = false;

    bool clean() const { return errors.isEmpty(); }
    int permanent() const { return failed - temporary; }
};

// Builds, delivers and records every notice of the run's list (see
// docs/NOTICES.md for the configuration and the merge fields). A failure of
// one employee never stops the others; the list or the configuration that
// cannot be read raises rtl::Exception (nothing was sent).
// A stop (context.stopRequested) is honoured before each employee: the
// run ends with `stopped` and a note, nothing half done.
// A simulated run (input.simulate) builds the same messages and hands them
// to `delivery`, which is then the preview, never the outbox or the mail
// server; it reads the ledger to tell what a run would skip and writes
// nothing to it.
RunOutcome runNotices(data::TADConnection &connection, const RunContext &context, const RunInput &input,
                      Delivery &delivery, const LetterRenderer &letters);

} // namespace notices
