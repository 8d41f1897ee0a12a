#include "NoticeRun.h"

#include "Archive.h"
#include "EmployeeNotice.h"
#include "HandOver.h"
#include "Ledger.h"
#include "Merge.h"
#include "NoticeData.h"
#include "Progress.h"

#include "appserver/ServerConfig.h"
#include "appserver/schema/Schema.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/WorkingDays.h"

#include <cmath>
#include <map>

using namespace Qt::StringLiterals;

namespace notices {

namespace {

// Values from rows may carry line breaks; each line of the answer is one
// failure or one notice, so control characters (and the Unicode line
// separators) are shown in a visible form instead of breaking it.
QString oneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r')
            line += u"\\r"_s;
        else if (u == u'\n')
            line += u"\\n"_s;
        else if (u == u'\t')
            line += u"\\t"_s;
        else if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029)
            line += u"\\x"_s + QString::number(u, 16).rightJustified(2, u'0');
        else
            line += c;
    }
    return line;
}

void makeOneLineEach(QStringList &lines)
{
    for (QString &line : lines)
        line = oneLine(line);
}

// Whether the company asks for read receipts (NM_PREAV.ACU_LECT "S"); a
// database without the column asks for none.
bool readReceipts(data::TADConnection &connection, std::int16_t company)
{
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"COD_EMPR"_s, data::ptInput).setAsSmallInt(company);
    try {
        const data::DataPacket found = connection.selectRows(
            u"SELECT ACU_LECT FROM NM_PREAV WHERE COD_EMPR = :COD_EMPR"_s, params, QString());
        return !found.rows.empty() && !found.rows.front()[0].isEmptyOrNull()
            && found.rows.front()[0].toString().trimmed() == u"S";
    } catch (const rtl::Exception &) {
        return false;
    }
}

// One run of the notice process over its list: for each employee the
// notices are built, then each is claimed in the ledger, delivered and its
// outcome recorded. A message goes to the mail server on a thread of its
// own (HandOver) while the next one is claimed and archived; its outcome is
// recorded as soon as the next has gone, and always before the run ends.
class Run
{
public:
    Run(data::TADConnection &connection, const RunContext &context, const RunInput &input, Delivery &delivery,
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
        std::size_t employee = 0;  // its place in the list
        qsizetype errorAt = 0;     // where its line goes among the errors
        std::optional<DeliveryResult> result;
        QString failure;         // what the delivery threw, instead of a result
        bool temporary = false;  // ... and whether it was the database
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
    // claim, the proof (the bytes archived, their hash in the ledger) and the
    // hand-over of one message; the bytes may be archived already.
    void handOver(const Candidate &c, const Recipient &r, const NoticeKey &key, OutgoingMessage &sent,
                  const QString &toWhom, bool archivedEarly, const QString &archiveFailure);
    // Whether the claim took the notice for this run; else what it found, in the answer.
    bool claimed(const NoticeKey &key, const Ledger::ClaimResult &claim, const QString &toWhom);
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
    std::optional<Ledger> m_ledger;
    std::optional<Archive> m_archive;
    std::optional<Progress> m_progress;
    std::optional<HandOver> m_handOver;
    std::optional<InHand> m_inHand;
    std::optional<PendingProgress> m_pending;
    RunOutcome m_outcome;
    int m_bySimultaneousRun = 0;
    std::size_t m_current = 0;  // the employee in hand, its place in the list
    std::size_t m_listed = 0;
    std::map<std::size_t, int> m_sent;  // accepted (or previewed) per employee not yet reported
};

Run::Run(data::TADConnection &connection, const RunContext &context, const RunInput &input, Delivery &delivery,
         const LetterRenderer &letters)
    : m_connection(connection)
    , m_context(context)
    , m_input(input)
    , m_delivery(delivery)
    , m_letters(letters)
    , m_periodType(periodTypeOf(input.kind))
    , m_data(connection, context.company, context.programCode, context.userCode)
{
}

RunOutcome Run::go()
{
    const std::optional<PeriodConfiguration> period = m_data.period(m_periodType);
    if (!period) {
        throw rtl::Exception(u"La empresa "_s + QString::number(m_context.company)
                             + u" no tiene configuración de avisos del tipo "_s + m_periodType + u" (NM_CVCON)"_s);
    }
    m_period = *period;
    m_program = m_data.program(m_periodType);
    m_receipts = readReceipts(m_connection, m_context.company);
    std::vector<LateNotice> late;
    const std::vector<Candidate> list = runList(m_data, m_input, m_period, m_context.today, late);

    m_outcome.employees = static_cast<int>(list.size());
    if (!m_input.simulate)
        appserver::upgradeTable(m_connection, u"NM_AVISO"_s);
    m_ledger.emplace(m_connection, m_context.sessionNumber);
    m_archive.emplace(m_context.archiveFolder.isEmpty()
                          ? appserver::ServerConfig::archiveFolderOf(appserver::ServerConfig::Mail())
                          : m_context.archiveFolder);
    if (!m_input.simulate)
        m_ledger->keepClaimsFresh();
    reportLate(late);
    // However the run ends, its claims stop naming a run at work.
    struct EndOfRun
    {
        Ledger &ledger;
        bool simulate;
        ~EndOfRun()
        {
            if (simulate)
                return;
            try {
                ledger.endRun();
            } catch (const rtl::Exception &) {
                // Its claims then age out (or their process is seen gone).
            }
        }
    } const endOfRun{*m_ledger, m_input.simulate};
    m_progress.emplace(m_connection, m_context.company, m_input.processNumber, m_context.userCode,
                       m_context.programCode, static_cast<std::int32_t>(list.size()));
    m_listed = list.size();
    if (!m_input.simulate)
        m_handOver.emplace(m_delivery);

    try {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (m_context.stopRequested && m_context.stopRequested()) {
                m_outcome.stopped = true;
                break;
            }
            const Candidate &c = list[i];
            m_current = i;
            employee(c);
            m_outcome.processed = static_cast<int>(i + 1);
            if (m_inHand && m_inHand->employee == i) {
                flushProgress();
                m_pending = PendingProgress{i, c.employee, oneLine(c.fullName())};
            } else {
                settleInHand();
                flushProgress();
                reportProgress(i, c.employee, oneLine(c.fullName()));
            }
        }
        settleInHand();
        flushProgress();
    } catch (...) {
        // Whatever ends the run, the message in hand is recorded as it went.
        try {
            settleInHand();
        } catch (...) {
            // Left handing over: uncertain, never sent twice.
        }
        throw;
    }
    closingNotes(list.size());
    makeOneLineEach(m_outcome.errors);
    makeOneLineEach(m_outcome.preview);
    makeOneLineEach(m_outcome.notes);
    return std::move(m_outcome);
}

void Run::reportLate(const std::vector<LateNotice> &late)
{
    for (const LateNotice &l : late) {
        // Sent on time by some run of that day: nothing to say.
        const rtl::TDateTime ends = std::floor(l.candidate.hired) + rtl::kProbationPeriodDays;
        if (m_ledger->anyAccepted(
                {m_context.company, l.candidate.employee, l.candidate.contract, m_periodType, ends, {}}))
            continue;
        m_outcome.notes.append(u"Empleado "_s + codeText(l.candidate.employee) + u' ' + l.candidate.fullName()
                               + u": no se avisó a tiempo; el aviso del "_s + dateText(l.day)
                               + u" no se envió y el periodo de prueba terminó el "_s + dateText(ends));
    }
}

void Run::employee(const Candidate &c)
{
    const QString who = u"Empleado "_s + codeText(c.employee) + u' ' + c.fullName();
    try {
        const EmployeeNotice n = prepareNotice(m_data, m_input, m_context.today, m_period, m_program, c);
        for (const QString &missing : n.missing) {
            m_outcome.errors.append(who + u": "_s + missing);
            ++m_outcome.failed;
        }
        const std::vector<OutgoingMessage> messages = build(c, n);
        for (std::size_t k = 0; k < messages.size(); ++k)
            send(c, n, n.recipients[k], messages[k]);
    } catch (const data::EDatabaseError &e) {
        // The database, not the employee's data: worth another try.
        m_outcome.errors.append(who + u": "_s + e.Message());
        ++m_outcome.failed;
        ++m_outcome.temporary;
    } catch (const rtl::Exception &e) {
        // The employee's data or letter (an unknown merge field, a
        // picture, the margins): fails until it is mended.
        m_outcome.errors.append(who + u": "_s + e.Message());
        ++m_outcome.failed;
    }
}

std::vector<OutgoingMessage> Run::build(const Candidate &c, const EmployeeNotice &n)
{
    // Everything is merged before anything is sent: an unknown
    // field fails the employee's notices as a whole.
    std::vector<OutgoingMessage> messages;
    std::vector<Attachment> attachments;
    // Once the delivery has given up nothing goes: no letter is laid out.
    // Whether it has is known once the message in hand has gone.
    if (m_period.letter)
        settleInHand();
    if (m_period.letter && m_delivery.stopReason().isEmpty()) {
        if (!m_letters)
            throw rtl::Exception(u"la configuración pide una carta y el servidor no tiene con qué generarla"_s);
        LetterSettings letter;
        letter.subject = merge(m_period.subject, n.values);
        letter.html = m_period.html;
        letter.text = merge(m_period.text, n.values, letter.html ? MergeMarkup::Html : MergeMarkup::Plain);
        letter.pictureFolder = m_context.pictureFolder;
        letter.logo = m_period.logo;
        letter.header = m_period.header;
        letter.signature = m_period.signature;
        letter.footer = m_period.footer;
        letter.marginLeft = m_period.marginLeft;
        letter.marginRight = m_period.marginRight;
        letter.marginTop = m_period.marginTop;
        letter.marginBottom = m_period.marginBottom;
        attachments.push_back({u"Carta-"_s + (c.contract.isEmpty() ? codeText(c.employee) : c.contract) + u".pdf"_s,
                               "application/pdf", m_letters(letter, n.values)});
    }
    for (const Recipient &r : n.recipients) {
        MergeValues values = n.values;
        values[u"NOM_DEST"_s] = r.name;
        const bool further = r.kind == u'O';
        const QString subject = further && !m_program.subject.isEmpty() ? m_program.subject : m_period.subject;
        const QString body = further && !m_program.body.isEmpty() ? m_program.body : m_period.text;
        OutgoingMessage m;
        m.from = m_context.sender;
        m.fromName = m_context.senderName;
        m.to = r.address;
        m.toName = r.name;
        m.subject = merge(subject, values);
        m.html = m_period.html && !(further && !m_program.body.isEmpty());
        m.body = merge(body, values, m.html ? MergeMarkup::Html : MergeMarkup::Plain);
        if (m.html)
            checkMailHtml(m.body);
        m.attachments = attachments;
        m.messageId = newMessageId(m_context.sender);
        if (m_receipts)
            m.receiptTo = m_context.sender;
        messages.push_back(std::move(m));
    }
    return messages;
}

void Run::send(const Candidate &c, const EmployeeNotice &n, const Recipient &r, const OutgoingMessage &m)
{
    const QString toWhom = u"Empleado "_s + codeText(c.employee) + u' ' + c.fullName() + u", destinatario "_s + m.to
        + u": "_s;
    if (!isPlainAddress(m.to)) {
        m_outcome.errors.append(toWhom + u"dirección de correo inválida"_s);
        ++m_outcome.failed;
        return;
    }
    const NoticeKey key{m_context.company, c.employee, c.contract, m_periodType, n.about, m.to};
    if (m_input.simulate) {
        preview(key, m, toWhom);
        return;
    }
    OutgoingMessage sent = m;
    sent.rendered = renderMessage(sent);
    // The bytes are archived while the message in hand goes, unless the
    // ledger holds the notice as one not to go again.
    const std::optional<NoticeState> known = m_ledger->stateOf(key);
    bool archivedEarly = false;
    QString archiveFailure;
    if (!known || *known == NoticeState::New || *known == NoticeState::Failed || *known == NoticeState::Refused) {
        try {
            m_archive->keep(m_context.company, sent.messageId, sent.rendered);
            archivedEarly = true;
        } catch (const rtl::Exception &e) {
            archiveFailure = e.Message();
        }
    }
    std::optional<InHand> previous = takeInHand();
    try {
        handOver(c, r, key, sent, toWhom, archivedEarly, archiveFailure);
    } catch (...) {
        if (previous)
            record(*previous);
        throw;
    }
    if (previous)
        record(*previous);
}

void Run::handOver(const Candidate &c, const Recipient &r, const NoticeKey &key, OutgoingMessage &sent,
                   const QString &toWhom, bool archivedEarly, const QString &archiveFailure)
{
    Ledger::ClaimResult claim;
    try {
        claim = archivedEarly ? m_ledger->claimArchived(key, r.kind, sent.messageId,
                                                        Archive::sha256(sent.rendered), rtl::Now())
                              : m_ledger->claim(key, r.kind, sent.messageId);
    } catch (const rtl::Exception &) {
        if (archivedEarly)
            m_archive->discard(m_context.company, sent.messageId);
        throw;
    }
    if (!claimed(key, claim, toWhom)) {
        if (archivedEarly)
            m_archive->discard(m_context.company, sent.messageId);
        return;
    }
    if (!archivedEarly) {
        if (!archiveFailure.isEmpty()) {
            m_ledger->record(key, NoticeState::Failed, archiveFailure);
            m_outcome.errors.append(toWhom + u"no se pudo enviar: "_s + archiveFailure);
            ++m_outcome.failed;
            ++m_outcome.temporary;
            return;
        }
        if (!keep(key, sent, toWhom) || !archived(key, sent, toWhom))
            return;
    }
    m_inHand = InHand{key,
                      sent.messageId,
                      u"Empleado "_s + codeText(c.employee) + u' ' + c.fullName(),
                      toWhom,
                      m_current,
                      m_outcome.errors.size(),
                      std::nullopt,
                      QString(),
                      false};
    m_handOver->start(std::move(sent));
}

void Run::preview(const NoticeKey &key, const OutgoingMessage &m, const QString &toWhom)
{
    // What a run would do now, read from the ledger; the
    // message goes to the preview, the ledger stays as it is.
    const std::optional<NoticeState> state = m_ledger->stateOf(key);
    if (state == NoticeState::Accepted) {
        ++m_outcome.skipped;
        return;
    }
    if (state == NoticeState::HandingOver) {
        m_outcome.errors.append(toWhom + u"entregado antes sin confirmación; no se reenviaría"_s);
        ++m_outcome.uncertain;
        return;
    }
    const DeliveryResult preview = m_delivery.deliver(m);
    if (preview.outcome != Outcome::Accepted) {
        m_outcome.errors.append(toWhom + u"no se pudo escribir la vista previa: "_s + preview.reply);
        ++m_outcome.failed;
        return;
    }
    m_outcome.preview.append(u"Se enviaría: "_s + toWhom + m.subject
                             + (m.attachments.empty() ? QString() : u" (con carta)"_s));
    ++m_outcome.accepted;
    ++m_sent[m_current];
}

bool Run::claimed(const NoticeKey &key, const Ledger::ClaimResult &claim, const QString &toWhom)
{
    switch (claim.claim) {
    case Ledger::Claim::Claimed:
        return true;
    case Ledger::Claim::AlreadyAccepted:
        ++m_outcome.skipped;
        if (claim.bySimultaneousRun)
            ++m_bySimultaneousRun;
        return false;
    case Ledger::Claim::InProgress:
        m_outcome.notes.append(toWhom + u"en curso en otra ejecución (sesión "_s + QString::number(claim.run)
                               + u')');
        ++m_outcome.inProgress;
        return false;
    case Ledger::Claim::Uncertain:
        if (m_delivery.arrived(claim.messageId)) {
            m_ledger->confirm(key, u"Encontrado en la carpeta de salida"_s);
            ++m_outcome.skipped;
            return false;
        }
        m_outcome.errors.append(toWhom + u"entregado sin confirmación (mensaje <"_s + claim.messageId
                                + u">); no se reenvía, verifique si llegó"_s);
        ++m_outcome.uncertain;
        return false;
    }
    return false;
}

bool Run::keep(const NoticeKey &key, const OutgoingMessage &sent, const QString &toWhom)
{
    // The proof first: the exact bytes archived and their hash
    // in the ledger before anything reaches the mail server.
    try {
        m_archive->keep(m_context.company, sent.messageId, sent.rendered);
    } catch (const rtl::Exception &e) {
        m_ledger->record(key, NoticeState::Failed, e.Message());
        m_outcome.errors.append(toWhom + u"no se pudo enviar: "_s + e.Message());
        ++m_outcome.failed;
        ++m_outcome.temporary;
        return false;
    }
    return true;
}

bool Run::archived(const NoticeKey &key, const OutgoingMessage &sent, const QString &toWhom)
{
    try {
        m_ledger->archived(key, Archive::sha256(sent.rendered), rtl::Now());
    } catch (const data::EDatabaseError &e) {
        // Nothing went out: the notice is free to go again, not uncertain.
        try {
            m_ledger->record(key, NoticeState::Failed, e.Message());
        } catch (const rtl::Exception &) {
            // Left handing over: reported as uncertain, never sent twice.
        }
        m_outcome.errors.append(toWhom + u"no se pudo enviar: "_s + e.Message());
        ++m_outcome.failed;
        ++m_outcome.temporary;
        return false;
    }
    return true;
}

std::optional<Run::InHand> Run::takeInHand()
{
    if (!m_inHand)
        return std::nullopt;
    InHand done = std::move(*m_inHand);
    m_inHand.reset();
    try {
        done.result = m_handOver->finish();
    } catch (const data::EDatabaseError &e) {
        done.failure = e.Message();
        done.temporary = true;
    } catch (const rtl::Exception &e) {
        done.failure = e.Message();
    }
    return done;
}

void Run::settleInHand()
{
    if (std::optional<InHand> done = takeInHand())
        record(*done);
}

void Run::record(const InHand &done)
{
    // Its lines go where they would have gone had nothing followed it.
    const auto fail = [&](const QString &line) {
        m_outcome.errors.insert(std::min(done.errorAt, m_outcome.errors.size()), line);
        ++m_outcome.failed;
    };
    if (!done.result) {
        // The employee's data or the database, as when the employee was built.
        fail(done.who + u": "_s + done.failure);
        if (done.temporary)
            ++m_outcome.temporary;
        return;
    }
    const DeliveryResult &result = *done.result;
    const NoticeKey &key = done.key;
    try {
        switch (result.outcome) {
        case Outcome::Accepted:
            m_ledger->record(key, NoticeState::Accepted, result.reply);
            ++m_outcome.accepted;
            ++m_sent[done.employee];
            break;
        case Outcome::Refused:
            m_ledger->record(key, NoticeState::Refused, result.reply);
            fail(done.toWhom + u"rechazado por el servidor de correo: "_s + result.reply);
            break;
        case Outcome::Failed:
            m_ledger->record(key, NoticeState::Failed, result.reply);
            fail(done.toWhom + u"no se pudo enviar: "_s + result.reply);
            ++m_outcome.temporary;
            break;
        case Outcome::Uncertain:
            // Stays "handing over": a rerun reports it and never resends it.
            m_ledger->leaveUncertain(key, result.reply);
            fail(done.toWhom + result.reply + u" (mensaje <"_s + done.messageId
                 + u">); no se reenvía, verifique si llegó"_s);
            ++m_outcome.uncertain;
            break;
        }
    } catch (const data::EDatabaseError &e) {
        // The database, not the employee's data: worth another try.
        fail(done.who + u": "_s + e.Message());
        ++m_outcome.temporary;
    } catch (const rtl::Exception &e) {
        fail(done.who + u": "_s + e.Message());
    }
}

void Run::reportProgress(std::size_t index, double employee, const QString &name)
{
    const QString verb = m_input.simulate ? u"simulados"_s : u"enviados"_s;
    const int sent = m_sent[index];
    m_sent.erase(index);
    m_progress->report(static_cast<std::int32_t>(index + 1), employee, name,
                       u"Avisos "_s + verb + u": "_s + QString::number(m_outcome.accepted) + u" (empleado "_s
                           + QString::number(index + 1) + u" de "_s + QString::number(m_listed) + u", "_s
                           + QString::number(sent) + u' ' + verb + u')');
}

void Run::flushProgress()
{
    if (!m_pending || (m_inHand && m_inHand->employee == m_pending->index))
        return;
    const PendingProgress pending = *m_pending;
    m_pending.reset();
    reportProgress(pending.index, pending.employee, pending.name);
}

void Run::closingNotes(std::size_t listed)
{
    RunOutcome &o = m_outcome;
    if (o.stopped) {
        o.notes.append(u"Proceso detenido a petición: "_s + QString::number(o.processed) + u" de "_s
                       + QString::number(listed) + u" empleados procesados; los demás no se procesaron"_s);
    }
    if (const QString stopped = m_delivery.stopReason(); !stopped.isEmpty())
        o.notes.append(u"Envío interrumpido: "_s + stopped);
    if (o.skipped - m_bySimultaneousRun > 0) {
        o.notes.append(QString::number(o.skipped - m_bySimultaneousRun)
                       + u" avisos ya habían sido enviados en una ejecución anterior; no se reenviaron"_s);
    }
    if (m_bySimultaneousRun > 0) {
        o.notes.append(QString::number(m_bySimultaneousRun)
                       + u" avisos los envió otra ejecución simultánea; no se reenviaron"_s);
    }
    if (o.inProgress > 0) {
        o.notes.append(QString::number(o.inProgress)
                       + u" avisos están en curso en otra ejecución; esa ejecución da su resultado"_s);
    }
    if (listed == 0)
        o.notes.append(u"La lista no tiene empleados: no se envió ningún aviso"_s);
    if (m_input.simulate) {
        o.notes.append(u"Simulación: "_s + QString::number(o.accepted)
                       + u" avisos armados; no se envió ninguno ni se registró como enviado"_s);
    }
}

} // namespace

RunOutcome runNotices(data::TADConnection &connection, const RunContext &context, const RunInput &input,
                      Delivery &delivery, const LetterRenderer &letters)
{
    return Run(connection, context, input, delivery, letters).go();
}

} // namespace notices
