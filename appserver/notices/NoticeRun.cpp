// The notice process: the run over its list, built, claimed, delivered and recorded.
#include "NoticeRun_p.h"

#include "Merge.h"

#include "appserver/ServerConfig.h"
#include "appserver/schema/Schema.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/WorkingDays.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace notices {

namespace {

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

} // namespace

NoticeRunner::NoticeRunner(data::TADConnection &connection, const RunContext &context, const RunInput &input,
                           Delivery &delivery, const LetterRenderer &letters)
    : m_connection(connection)
    , m_context(context)
    , m_input(input)
    , m_delivery(delivery)
    , m_letters(letters)
    , m_periodType(periodTypeOf(input.kind))
    , m_data(connection, context.company, context.programCode, context.userCode)
{
}

RunOutcome NoticeRunner::go()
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
    m_ledger->shareWrites(&m_writes);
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
        m_handOver.emplace(m_delivery, *m_ledger, m_connection, m_context.sessionNumber, m_ledger->started(),
                           &m_writes);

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

void NoticeRunner::reportLate(const std::vector<LateNotice> &late)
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

void NoticeRunner::employee(const Candidate &c)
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

std::vector<OutgoingMessage> NoticeRunner::build(const Candidate &c, const EmployeeNotice &n)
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

void NoticeRunner::send(const Candidate &c, const EmployeeNotice &n, const Recipient &r, const OutgoingMessage &m)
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
    if (archivedEarly) {
        post(c, r, key, std::move(sent), toWhom, true);
        return;
    }
    // Claimed in its turn, here: what is in hand goes first.
    settleInHand();
    claimHere(c, r, key, sent, toWhom, archiveFailure);
}

void NoticeRunner::claimHere(const Candidate &c, const Recipient &r, const NoticeKey &key, OutgoingMessage &sent,
                             const QString &toWhom, const QString &archiveFailure)
{
    if (!claimed(key, m_ledger->claim(key, r.kind, sent.messageId), toWhom))
        return;
    if (!archiveFailure.isEmpty()) {
        m_ledger->record(key, NoticeState::Failed, archiveFailure);
        m_outcome.errors.append(toWhom + u"no se pudo enviar: "_s + archiveFailure);
        ++m_outcome.failed;
        ++m_outcome.temporary;
        return;
    }
    if (!keep(key, sent, toWhom) || !archived(key, sent, toWhom))
        return;
    post(c, r, key, std::move(sent), toWhom, false);
}

void NoticeRunner::post(const Candidate &c, const Recipient &r, const NoticeKey &key, OutgoingMessage sent,
                        const QString &toWhom, bool archivedEarly)
{
    const QString messageId = sent.messageId;
    if (archivedEarly)
        m_ledger->watch(key);
    m_handOver->post({key, r.kind, std::move(sent), archivedEarly});
    std::optional<InHand> previous = takeInHand();
    m_inHand = InHand{key,           messageId, u"Empleado "_s + codeText(c.employee) + u' ' + c.fullName(),
                      toWhom,        m_current, 0,
                      archivedEarly, {}};
    if (previous)
        record(*previous);
    // After the lines of the one before it.
    m_inHand->errorAt = m_outcome.errors.size();
}

void NoticeRunner::preview(const NoticeKey &key, const OutgoingMessage &m, const QString &toWhom)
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

bool NoticeRunner::keep(const NoticeKey &key, const OutgoingMessage &sent, const QString &toWhom)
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

bool NoticeRunner::archived(const NoticeKey &key, const OutgoingMessage &sent, const QString &toWhom)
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

RunOutcome runNotices(data::TADConnection &connection, const RunContext &context, const RunInput &input,
                      Delivery &delivery, const LetterRenderer &letters)
{
    return NoticeRunner(connection, context, input, delivery, letters).go();
}

} // namespace notices
