// The notice run: the list taken, each employee's notices built, delivered and recorded, the answer's lines.
#include "NoticeRun.h"

#include "Archive.h"
#include "Ledger.h"
#include "Merge.h"
#include "NoticeData.h"
#include "Progress.h"

#include "appserver/ServerConfig.h"
#include "appserver/schema/Schema.h"

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/WorkingDays.h"

#include <cmath>
#include <set>

using namespace Qt::StringLiterals;

namespace notices {

namespace {

struct Recipient
{
    QChar kind;  // E employee, J immediate boss, S the boss's boss, C special address, O further recipient
    QString address;
    QString name;
};

QString kindName(QChar kind)
{
    switch (kind.unicode()) {
    case u'E':
        return u"el empleado"_s;
    case u'J':
        return u"el jefe inmediato"_s;
    case u'S':
        return u"el jefe del jefe inmediato"_s;
    default:
        return u"el destinatario"_s;
    }
}

QString dateText(rtl::TDateTime value)
{
    return rtl::DateToStr(value);
}

QString codeText(double code)
{
    return rtl::FormatFloat(u"0"_s, code);
}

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

// What one employee's notices need.
struct EmployeeNotice
{
    MergeValues values;
    std::vector<Recipient> recipients;
    QStringList missing;  // recipients the configuration asks for that have no address
    rtl::TDateTime about = 0;
};

EmployeeNotice prepare(NoticeData &data, const RunInput &input, const RunContext &context,
                       const PeriodConfiguration &period, const ProgramConfiguration &program, const Candidate &c)
{
    EmployeeNotice n;
    n.about = input.kind == RunKind::Probation ? c.hired + rtl::kProbationPeriodDays
                                               : (c.expires ? *c.expires : c.hired);
    n.about = std::floor(n.about);
    std::optional<Person> boss;
    if (c.boss)
        boss = data.person(*c.boss);
    std::optional<Person> upperBoss;
    if (boss && boss->boss && *boss->boss != *c.boss)
        upperBoss = data.person(*boss->boss);

    MergeValues &v = n.values;
    v[u"COD_EMPL"_s] = codeText(c.employee);
    v[u"NOM_EMPL"_s] = c.firstName;
    v[u"APE_EMPL"_s] = c.lastName;
    v[u"BOX_MAIL"_s] = c.mailbox;
    v[u"NRO_CONT"_s] = c.contract;
    v[u"TIP_CONT"_s] = c.contractType;
    v[u"FEC_INGR"_s] = dateText(c.hired);
    v[u"FEC_VENC"_s] = c.expires ? dateText(*c.expires) : QString();
    v[u"FEC_FPRU"_s] = dateText(c.hired + rtl::kProbationPeriodDays);
    v[u"NOM_CARG"_s] = data.positionOf(c);
    v[u"COD_FREP"_s] = c.boss ? codeText(*c.boss) : QString();
    v[u"NOM_JEFE"_s] = boss ? boss->firstName : QString();
    v[u"APE_JEFE"_s] = boss ? boss->lastName : QString();
    v[u"NOM_EMPR"_s] = data.companyName();
    v[u"NIT_EMPR"_s] = data.companyTaxNumber();
    v[u"FEC_ACTU"_s] = dateText(context.today);
    v[u"NUM_DIAS"_s] = QString::number(period.days);
    v[u"NOM_DEST"_s] = QString();

    bool toEmployee = period.destination == u'E' || period.destination == u'A';
    bool toBoss = period.destination == u'J' || period.destination == u'A';
    bool toUpper = false;
    if (program.present) {
        toEmployee = toEmployee || program.employee;
        toBoss = toBoss || program.boss;
        toUpper = program.upperBoss;
    }
    const auto add = [&n](QChar kind, const QString &address, const QString &name) {
        if (address.isEmpty()) {
            n.missing.append(kindName(kind) + u" no tiene dirección de correo"_s);
            return;
        }
        for (const Recipient &r : n.recipients) {
            if (r.address.compare(address, Qt::CaseInsensitive) == 0)
                return;
        }
        n.recipients.push_back({kind, address, name});
    };
    if (toEmployee)
        add(u'E', c.mailbox, c.fullName());
    if (toBoss) {
        if (boss)
            add(u'J', boss->mailbox, QString(boss->firstName + u' ' + boss->lastName).trimmed());
        else
            n.missing.append(u"el empleado no tiene jefe inmediato registrado"_s);
    }
    if (toUpper) {
        if (upperBoss)
            add(u'S', upperBoss->mailbox, QString(upperBoss->firstName + u' ' + upperBoss->lastName).trimmed());
        else
            n.missing.append(u"el jefe inmediato no tiene jefe registrado"_s);
    }
    if (!period.specialAddress.isEmpty())
        add(u'C', period.specialAddress, QString());
    for (const ProgramConfiguration::Recipient &r : program.further)
        add(u'O', r.address, r.name);
    return n;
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

// An employee of a past day's probation list whose period has ended.
struct LateNotice
{
    Candidate candidate;
    rtl::TDateTime day = 0;  // the day the notice was due
};

// The run's list. A probation run over past days takes each day's list as
// of that day (the module's rule with that day as today); of a past day,
// an employee whose probation has ended by now is too late for a notice
// and goes to `late`.
std::vector<Candidate> listOf(NoticeData &data, const RunInput &input, const PeriodConfiguration &period,
                              rtl::TDateTime today, std::vector<LateNotice> &late)
{
    if (input.kind != RunKind::Probation || input.from == 0)
        return data.candidates(input, period, today);
    const rtl::TDateTime first = std::floor(input.from);
    const rtl::TDateTime last = std::floor(input.to);
    if (last > std::floor(today)) {
        throw rtl::Exception(u"La lista del periodo de adaptación de un día que no ha llegado ("_s + dateText(last)
                             + u") no se puede calcular"_s);
    }
    std::vector<Candidate> list;
    std::set<std::pair<double, QString>> seen;
    for (rtl::TDateTime day = first; day <= last; day += 1) {
        for (Candidate &c : data.candidates(input, period, day)) {
            if (!seen.insert({c.employee, c.contract}).second)
                continue;
            const rtl::TDateTime ends = std::floor(c.hired) + rtl::kProbationPeriodDays;
            if (ends < std::floor(today)) {
                late.push_back({std::move(c), day});
                continue;
            }
            list.push_back(std::move(c));
        }
    }
    return list;
}

} // namespace

RunOutcome runNotices(data::TADConnection &connection, const RunContext &context, const RunInput &input,
                      Delivery &delivery, const LetterRenderer &letters)
{
    const QChar periodType = periodTypeOf(input.kind);
    NoticeData data(connection, context.company, context.programCode, context.userCode);
    const std::optional<PeriodConfiguration> period = data.period(periodType);
    if (!period) {
        throw rtl::Exception(u"La empresa "_s + QString::number(context.company)
                             + u" no tiene configuración de avisos del tipo "_s + periodType + u" (NM_CVCON)"_s);
    }
    const ProgramConfiguration program = data.program(periodType);
    const bool receipts = readReceipts(connection, context.company);
    RunOutcome outcome;
    std::vector<LateNotice> late;
    const std::vector<Candidate> list = listOf(data, input, *period, context.today, late);

    outcome.employees = static_cast<int>(list.size());
    int bySimultaneousRun = 0;
    if (!input.simulate)
        appserver::upgradeTable(connection, u"NM_AVISO"_s);
    Ledger ledger(connection, context.sessionNumber);
    const Archive archive(context.archiveFolder.isEmpty()
                              ? appserver::ServerConfig::archiveFolderOf(appserver::ServerConfig::Mail())
                              : context.archiveFolder);
    if (!input.simulate)
        ledger.keepClaimsFresh();
    for (const LateNotice &l : late) {
        // Sent on time by some run of that day: nothing to say.
        const rtl::TDateTime ends = std::floor(l.candidate.hired) + rtl::kProbationPeriodDays;
        if (ledger.anyAccepted({context.company, l.candidate.employee, l.candidate.contract, periodType, ends, {}}))
            continue;
        outcome.notes.append(u"Empleado "_s + codeText(l.candidate.employee) + u' ' + l.candidate.fullName()
                             + u": no se avisó a tiempo; el aviso del "_s + dateText(l.day)
                             + u" no se envió y el periodo de prueba terminó el "_s + dateText(ends));
    }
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
    } const endOfRun{ledger, input.simulate};
    Progress progress(connection, context.company, input.processNumber, context.userCode, context.programCode,
                      static_cast<std::int32_t>(list.size()));

    for (std::size_t i = 0; i < list.size(); ++i) {
        if (context.stopRequested && context.stopRequested()) {
            outcome.stopped = true;
            break;
        }
        const Candidate &c = list[i];
        const QString who = u"Empleado "_s + codeText(c.employee) + u' ' + c.fullName();
        int sentHere = 0;
        try {
            EmployeeNotice n = prepare(data, input, context, *period, program, c);
            for (const QString &missing : n.missing) {
                outcome.errors.append(who + u": "_s + missing);
                ++outcome.failed;
            }

            // Everything is merged before anything is sent: an unknown
            // field fails the employee's notices as a whole.
            std::vector<OutgoingMessage> messages;
            std::vector<Attachment> attachments;
            // Once the delivery has given up nothing goes: no letter is laid out.
            if (period->letter && delivery.stopReason().isEmpty()) {
                if (!letters)
                    throw rtl::Exception(u"la configuración pide una carta y el servidor no tiene con qué generarla"_s);
                LetterSettings letter;
                letter.subject = merge(period->subject, n.values);
                letter.html = period->html;
                letter.text = merge(period->text, n.values, letter.html ? MergeMarkup::Html : MergeMarkup::Plain);
                letter.pictureFolder = context.pictureFolder;
                letter.logo = period->logo;
                letter.header = period->header;
                letter.signature = period->signature;
                letter.footer = period->footer;
                letter.marginLeft = period->marginLeft;
                letter.marginRight = period->marginRight;
                letter.marginTop = period->marginTop;
                letter.marginBottom = period->marginBottom;
                attachments.push_back({u"Carta-"_s + (c.contract.isEmpty() ? codeText(c.employee) : c.contract)
                                           + u".pdf"_s,
                                       "application/pdf", letters(letter, n.values)});
            }
            for (const Recipient &r : n.recipients) {
                MergeValues values = n.values;
                values[u"NOM_DEST"_s] = r.name;
                const bool further = r.kind == u'O';
                const QString subject = further && !program.subject.isEmpty() ? program.subject : period->subject;
                const QString body = further && !program.body.isEmpty() ? program.body : period->text;
                OutgoingMessage m;
                m.from = context.sender;
                m.fromName = context.senderName;
                m.to = r.address;
                m.toName = r.name;
                m.subject = merge(subject, values);
                m.html = period->html && !(further && !program.body.isEmpty());
                m.body = merge(body, values, m.html ? MergeMarkup::Html : MergeMarkup::Plain);
                if (m.html)
                    checkMailHtml(m.body);
                m.attachments = attachments;
                m.messageId = newMessageId(context.sender);
                if (receipts)
                    m.receiptTo = context.sender;
                messages.push_back(std::move(m));
            }

            for (std::size_t k = 0; k < messages.size(); ++k) {
                const OutgoingMessage &m = messages[k];
                const QString toWhom = who + u", destinatario "_s + m.to + u": "_s;
                if (!isPlainAddress(m.to)) {
                    outcome.errors.append(toWhom + u"dirección de correo inválida"_s);
                    ++outcome.failed;
                    continue;
                }
                const NoticeKey key{context.company, c.employee, c.contract, periodType, n.about, m.to};
                if (input.simulate) {
                    // What a run would do now, read from the ledger; the
                    // message goes to the preview, the ledger stays as it is.
                    const std::optional<NoticeState> state = ledger.stateOf(key);
                    if (state == NoticeState::Accepted) {
                        ++outcome.skipped;
                        continue;
                    }
                    if (state == NoticeState::HandingOver) {
                        outcome.errors.append(toWhom + u"entregado antes sin confirmación; no se reenviaría"_s);
                        ++outcome.uncertain;
                        continue;
                    }
                    const DeliveryResult preview = delivery.deliver(m);
                    if (preview.outcome != Outcome::Accepted) {
                        outcome.errors.append(toWhom + u"no se pudo escribir la vista previa: "_s + preview.reply);
                        ++outcome.failed;
                        continue;
                    }
                    outcome.preview.append(u"Se enviaría: "_s + toWhom + m.subject
                                           + (m.attachments.empty() ? QString() : u" (con carta)"_s));
                    ++outcome.accepted;
                    ++sentHere;
                    continue;
                }
                const Ledger::ClaimResult claim = ledger.claim(key, n.recipients[k].kind, m.messageId);
                if (claim.claim == Ledger::Claim::AlreadyAccepted) {
                    ++outcome.skipped;
                    if (claim.bySimultaneousRun)
                        ++bySimultaneousRun;
                    continue;
                }
                if (claim.claim == Ledger::Claim::InProgress) {
                    outcome.notes.append(toWhom + u"en curso en otra ejecución (sesión "_s
                                         + QString::number(claim.run) + u')');
                    ++outcome.inProgress;
                    continue;
                }
                if (claim.claim == Ledger::Claim::Uncertain) {
                    if (delivery.arrived(claim.messageId)) {
                        ledger.confirm(key, u"Encontrado en la carpeta de salida"_s);
                        ++outcome.skipped;
                        continue;
                    }
                    outcome.errors.append(toWhom + u"entregado sin confirmación (mensaje <"_s + claim.messageId
                                          + u">); no se reenvía, verifique si llegó"_s);
                    ++outcome.uncertain;
                    continue;
                }
                // The proof first: the exact bytes archived and their hash
                // in the ledger before anything reaches the mail server.
                OutgoingMessage sent = m;
                sent.rendered = renderMessage(m);
                try {
                    archive.keep(context.company, m.messageId, sent.rendered);
                } catch (const rtl::Exception &e) {
                    ledger.record(key, NoticeState::Failed, e.Message());
                    outcome.errors.append(toWhom + u"no se pudo enviar: "_s + e.Message());
                    ++outcome.failed;
                    ++outcome.temporary;
                    continue;
                }
                try {
                    ledger.archived(key, Archive::sha256(sent.rendered), rtl::Now());
                } catch (const data::EDatabaseError &e) {
                    // Nothing went out: the notice is free to go again, not uncertain.
                    try {
                        ledger.record(key, NoticeState::Failed, e.Message());
                    } catch (const rtl::Exception &) {
                        // Left handing over: reported as uncertain, never sent twice.
                    }
                    outcome.errors.append(toWhom + u"no se pudo enviar: "_s + e.Message());
                    ++outcome.failed;
                    ++outcome.temporary;
                    continue;
                }
                const DeliveryResult result = delivery.deliver(sent);
                switch (result.outcome) {
                case Outcome::Accepted:
                    ledger.record(key, NoticeState::Accepted, result.reply);
                    ++outcome.accepted;
                    ++sentHere;
                    break;
                case Outcome::Refused:
                    ledger.record(key, NoticeState::Refused, result.reply);
                    outcome.errors.append(toWhom + u"rechazado por el servidor de correo: "_s + result.reply);
                    ++outcome.failed;
                    break;
                case Outcome::Failed:
                    ledger.record(key, NoticeState::Failed, result.reply);
                    outcome.errors.append(toWhom + u"no se pudo enviar: "_s + result.reply);
                    ++outcome.failed;
                    ++outcome.temporary;
                    break;
                case Outcome::Uncertain:
                    // Stays "handing over": a rerun reports it and never resends it.
                    ledger.leaveUncertain(key, result.reply);
                    outcome.errors.append(toWhom + result.reply + u" (mensaje <"_s + m.messageId
                                          + u">); no se reenvía, verifique si llegó"_s);
                    ++outcome.uncertain;
                    break;
                }
            }
        } catch (const data::EDatabaseError &e) {
            // The database, not the employee's data: worth another try.
            outcome.errors.append(who + u": "_s + e.Message());
            ++outcome.failed;
            ++outcome.temporary;
        } catch (const rtl::Exception &e) {
            // The employee's data or letter (an unknown merge field, a
            // picture, the margins): fails until it is mended.
            outcome.errors.append(who + u": "_s + e.Message());
            ++outcome.failed;
        }
        const QString verb = input.simulate ? u"simulados"_s : u"enviados"_s;
        progress.report(static_cast<std::int32_t>(i + 1), c.employee, oneLine(c.fullName()),
                        u"Avisos "_s + verb + u": "_s + QString::number(outcome.accepted) + u" (empleado "_s
                            + QString::number(i + 1) + u" de "_s + QString::number(list.size()) + u", "_s
                            + QString::number(sentHere) + u' ' + verb + u')');
        outcome.processed = static_cast<int>(i + 1);
    }
    if (outcome.stopped) {
        outcome.notes.append(u"Proceso detenido a petición: "_s + QString::number(outcome.processed) + u" de "_s
                             + QString::number(list.size()) + u" empleados procesados; los demás no se procesaron"_s);
    }
    if (const QString stopped = delivery.stopReason(); !stopped.isEmpty())
        outcome.notes.append(u"Envío interrumpido: "_s + stopped);
    if (outcome.skipped - bySimultaneousRun > 0) {
        outcome.notes.append(QString::number(outcome.skipped - bySimultaneousRun)
                             + u" avisos ya habían sido enviados en una ejecución anterior; no se reenviaron"_s);
    }
    if (bySimultaneousRun > 0) {
        outcome.notes.append(QString::number(bySimultaneousRun)
                             + u" avisos los envió otra ejecución simultánea; no se reenviaron"_s);
    }
    if (outcome.inProgress > 0) {
        outcome.notes.append(QString::number(outcome.inProgress)
                             + u" avisos están en curso en otra ejecución; esa ejecución da su resultado"_s);
    }
    if (list.empty())
        outcome.notes.append(u"La lista no tiene empleados: no se envió ningún aviso"_s);
    if (input.simulate) {
        outcome.notes.append(u"Simulación: "_s + QString::number(outcome.accepted)
                             + u" avisos armados; no se envió ninguno ni se registró como enviado"_s);
    }
    makeOneLineEach(outcome.errors);
    makeOneLineEach(outcome.preview);
    makeOneLineEach(outcome.notes);
    return outcome;
}

} // namespace notices
