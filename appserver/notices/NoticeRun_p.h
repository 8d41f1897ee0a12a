// The notice run's steps (build, claim, deliver, record) and what it keeps between them.
#pragma once

#include "Archive.h"
#include "EmployeeNotice.h"
#include "HandOver.h"
#include "Ledger.h"
#include "NoticeData.h"
#include "NoticeRun.h"
#include "Progress.h"

#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace notices {

// A value shown on one line of the answer: control characters and line
// separators in a visible form (\r, \n, \t, \xNN).
QString oneLine(const QString &text);
void makeOneLineEach(QStringList &lines);

// One run of the notice process over its list: for each employee the
// notices are built, then each is claimed in the ledger, delivered and its
// outcome recorded. A message goes to the mail server on a thread of its
// own (HandOver), claimed there right before it goes, while the next one is
// built and archived; its outcome is recorded as soon as the next has been
// handed to that thread, and always before the run ends.
class NoticeRunner
{
public:
    NoticeRunner(data::TADConnection &connection, const RunContext &context, const RunInput &input, Delivery &delivery,
                 const LetterRenderer &letters);
    RunOutcome go();

private:
    // A message being handed over, with what its outcome's record needs.
    struct InHand
    {
        NoticeKey key;
        QString messageId;
        QString who;
        QString toWhom;
        std::size_t employee = 0;   // its place in the list
        qsizetype errorAt = 0;      // where its line goes among the errors
        bool archivedEarly = false; // archived before its claim: removed when not claimed
        HandOver::Result result;
    };
    // An employee whose last message is still in hand: reported when it is recorded.
    struct PendingProgress
    {
        std::size_t index = 0;
        double employee = 0;
        QString name;
    };

    // Notes the employees of past days whose probation ended without a notice.
    void reportLate(const std::vector<LateNotice> &late);
    // One employee's notices; a failure of the employee's data fails those alone.
    void employee(const Candidate &c);
    // build: the letter and one message per recipient, all merged before anything is sent.
    std::vector<OutgoingMessage> build(const Candidate &c, const EmployeeNotice &n);
    // One message: previewed when simulating, else claimed, delivered and recorded.
    void send(const Candidate &c, const EmployeeNotice &n, const Recipient &r, const OutgoingMessage &m);
    // Simulating: what a run would do, read from the ledger; the message goes to the preview.
    void preview(const NoticeKey &key, const OutgoingMessage &m, const QString &toWhom);
    // claim and proof here, for a notice the ledger holds as not to go again
    // or whose archive failed, then the hand-over.
    void claimHere(const Candidate &c, const Recipient &r, const NoticeKey &key, OutgoingMessage &sent,
                   const QString &toWhom, const QString &archiveFailure);
    // The message posted last, in hand from now on; the one before it is recorded.
    void post(const Candidate &c, const Recipient &r, const NoticeKey &key, OutgoingMessage sent, const QString &toWhom,
              bool archivedEarly);
    // Whether the claim took the notice for this run; else what it found, in
    // the answer (its error line at `errorAt` when given).
    bool claimed(const NoticeKey &key, const Ledger::ClaimResult &claim, const QString &toWhom,
                 std::optional<qsizetype> errorAt = std::nullopt);
    // The proof when the claim came first; false when it could not be kept (recorded as failed).
    bool keep(const NoticeKey &key, const OutgoingMessage &sent, const QString &toWhom);
    bool archived(const NoticeKey &key, const OutgoingMessage &sent, const QString &toWhom);
    // Waits for the message in hand, if any, and gives it with its outcome.
    std::optional<InHand> takeInHand();
    // record: a hand-over's outcome, in the ledger and in the answer.
    void record(const InHand &done);
    void settleInHand();
    void reportProgress(std::size_t index, double employee, const QString &name);
    // The employee waiting for its last message's record, once that is recorded.
    void flushProgress();
    // The notes that close the answer: stopped, given up, skipped, in other hands.
    void closingNotes(std::size_t listed);

    data::TADConnection &m_connection;
    const RunContext &m_context;
    const RunInput &m_input;
    Delivery &m_delivery;
    const LetterRenderer &m_letters;
    const QChar m_periodType;
    NoticeData m_data;
    PeriodConfiguration m_period;
    ProgramConfiguration m_program;
    bool m_receipts = false;
    // The run's writes from its two threads, one at a time; it outlives both.
    std::mutex m_writes;
    std::optional<Ledger> m_ledger;
    std::optional<Archive> m_archive;
    std::optional<Progress> m_progress;
    std::optional<HandOver> m_handOver;
    std::optional<InHand> m_inHand; // posted last, its outcome not recorded yet
    std::optional<PendingProgress> m_pending;
    RunOutcome m_outcome;
    int m_bySimultaneousRun = 0;
    std::size_t m_current = 0; // the employee in hand, its place in the list
    std::size_t m_listed = 0;
    std::map<std::size_t, int> m_sent; // accepted (or previewed) per employee not yet reported
};

} // namespace notices
