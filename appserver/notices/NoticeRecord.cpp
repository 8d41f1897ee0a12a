// What the hand-over thread's claims and deliveries come back with.
#include "NoticeRun_p.h"

#include "platform/rtl/Exceptions.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace notices {

// Values from rows may carry line breaks; each line of the answer is one
// failure or one notice, so control characters (and the Unicode line
// separators) are shown in a visible form instead of breaking it.
QString oneLine(const QString &text)
{
    QString line;
    // This is only a starting size, since each escaped character takes up more than one.
    line.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The three common characters get their usual short forms and the rest a hexadecimal one
        // padded to two digits: 0x05 becomes \x05 and 0x2028 becomes \x2028. Backslashes already
        // in the text are left alone, so the result cannot be turned back without doubt.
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

// Works in place, once the run has added its last lines. A second pass would change nothing, as
// the escaped text holds no control characters.
void makeOneLineEach(QStringList &lines)
{
    for (QString &line : lines)
        line = oneLine(line);
}

// True means that the caller holds the notice and may send it. Each other answer is counted here,
// so the caller just stops. `errorAt` is given for a message recorded late, to put its line back
// in its place.
bool NoticeRunner::claimed(const NoticeKey &key, const Ledger::ClaimResult &claim, const QString &toWhom,
                           std::optional<qsizetype> errorAt)
{
    switch (claim.claim) {
    case Ledger::Claim::Claimed:
        return true;
    case Ledger::Claim::AlreadyAccepted:
        ++m_outcome.skipped;
        // A subset of `skipped`, not a separate total; closingNotes subtracts it again.
        if (claim.bySimultaneousRun)
            ++m_bySimultaneousRun;
        return false;
    case Ledger::Claim::InProgress:
        m_outcome.notes.append(toWhom + u"en curso en otra ejecución (sesión "_s + QString::number(claim.run) + u')');
        ++m_outcome.inProgress;
        return false;
    case Ledger::Claim::Uncertain:
        // An earlier hand-over without an answer is settled by looking for its message: if found,
        // the ledger is confirmed and the notice counts as already sent.
        if (m_delivery.arrived(claim.messageId)) {
            m_ledger->confirm(key, u"Encontrado en la carpeta de salida"_s);
            ++m_outcome.skipped;
            return false;
        }
        // Without a position the line goes to the end, and a position beyond the end is brought
        // back to it.
        m_outcome.errors.insert(std::min(errorAt.value_or(m_outcome.errors.size()), m_outcome.errors.size()),
                                toWhom + u"entregado sin confirmación (mensaje <"_s + claim.messageId
                                    + u">); no se reenvía, verifique si llegó"_s);
        ++m_outcome.uncertain;
        return false;
    }
    return false;
}

std::optional<NoticeRunner::InHand> NoticeRunner::takeInHand()
{
    if (!m_inHand)
        return std::nullopt;
    // Moved out and cleared before finish() is called, so if that throws the message is no longer
    // in hand and cannot be recorded twice. post() hands over the next message before calling
    // this, so the result must be that of the earlier one.
    InHand done = std::move(*m_inHand);
    m_inHand.reset();
    done.result = m_handOver->finish();
    return done;
}

// Does nothing when no message is in hand, so callers need not check first.
void NoticeRunner::settleInHand()
{
    if (std::optional<InHand> done = takeInHand())
        record(*done);
}

void NoticeRunner::record(const InHand &done)
{
    // Its lines go where they would have gone had nothing followed it.
    const auto fail = [&](const QString &line) {
        // With `errorAt` 2 and four lines by now, the new line becomes the third and the two added
        // since move down.
        m_outcome.errors.insert(std::min(done.errorAt, m_outcome.errors.size()), line);
        ++m_outcome.failed;
    };
    const HandOver::Result &handed = done.result;
    const NoticeKey &key = done.key;
    // This only cleans up. The flow goes on, and claimed() further down does the counting and the
    // wording.
    if (handed.claim && handed.claim->claim != Ledger::Claim::Claimed) {
        // Not this run's to send: the bytes kept for it go.
        m_ledger->unwatch(key);
        if (done.archivedEarly)
            m_archive->discard(m_context.company, done.messageId);
    }
    if (!handed.delivery && !handed.failure.isEmpty()) {
        // The claim or the hand-over threw: the database, or the employee's data.
        m_ledger->unwatch(key);
        // Bytes are dropped here only if no claim came back. A claim that was refused has had them
        // discarded above, and one that was granted keeps them.
        if (!handed.claim && done.archivedEarly)
            m_archive->discard(m_context.company, done.messageId);
        fail(done.who + u": "_s + handed.failure);
        if (handed.temporary)
            ++m_outcome.temporary;
        return;
    }
    try {
        // With neither a delivery nor a failure, the claim must be present, and it tells why
        // nothing was sent.
        if (!handed.delivery) {
            claimed(key, *handed.claim, done.toWhom, done.errorAt);
            return;
        }
        const DeliveryResult &result = *handed.delivery;
        switch (result.outcome) {
        case Outcome::Accepted:
            // In each case the ledger is written before the counters change. If that write throws,
            // the notice is not counted as accepted, and the handler below adds the only error
            // line.
            m_ledger->record(key, NoticeState::Accepted, result.reply);
            ++m_outcome.accepted;
            // Keyed by the position in the list, not by the employee's code.
            ++m_sent[done.employee];
            break;
        case Outcome::Refused:
            m_ledger->record(key, NoticeState::Refused, result.reply);
            // A refusal counts as failed but not as temporary, unlike the failure to send below.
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

// The employee's count is read and then erased, so this must wait until the last of their messages
// has been recorded. Positions start at 0 and are shown from 1: index 0 of 12 reads "empleado 1 de
// 12".
void NoticeRunner::reportProgress(std::size_t index, double employee, const QString &name)
{
    const QString verb = m_input.simulate ? u"simulados"_s : u"enviados"_s;
    const int sent = m_sent[index];
    m_sent.erase(index);
    m_progress->report(static_cast<std::int32_t>(index + 1), employee, name,
                       u"Avisos "_s + verb + u": "_s + QString::number(m_outcome.accepted) + u" (empleado "_s
                           + QString::number(index + 1) + u" de "_s + QString::number(m_listed) + u", "_s
                           + QString::number(sent) + u' ' + verb + u')');
}

void NoticeRunner::flushProgress()
{
    // The line waits while the message in hand belongs to the same employee. With index 3 pending,
    // a message of index 3 holds it back and one of index 4 lets it go.
    if (!m_pending || (m_inHand && m_inHand->employee == m_pending->index))
        return;
    // Copied and cleared before reporting, so a report that throws does not leave the same line
    // pending.
    const PendingProgress pending = *m_pending;
    m_pending.reset();
    reportProgress(pending.index, pending.employee, pending.name);
}

// Reads the final counters, so it must follow the last settleInHand(), and it must come before the
// notes are made single lines.
void NoticeRunner::closingNotes(std::size_t listed)
{
    RunOutcome &o = m_outcome;
    if (o.stopped) {
        o.notes.append(u"Proceso detenido a petición: "_s + QString::number(o.processed) + u" de "_s
                       + QString::number(listed) + u" empleados procesados; los demás no se procesaron"_s);
    }
    if (const QString stopped = m_delivery.stopReason(); !stopped.isEmpty())
        o.notes.append(u"Envío interrumpido: "_s + stopped);
    // The two groups are reported apart: 5 skipped with 2 of them sent by a simultaneous run gives
    // one note for 3 and another for 2.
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
    // In a simulation `accepted` counts the previews written, which is why the note says that none
    // was sent.
    if (m_input.simulate) {
        o.notes.append(u"Simulación: "_s + QString::number(o.accepted)
                       + u" avisos armados; no se envió ninguno ni se registró como enviado"_s);
    }
}

} // namespace notices
