#include "NoticeRun.h"

#include "Ledger.h"
#include "Merge.h"
#include "NoticeData.h"
#include "Progress.h"

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/WorkingDays.h"

#include <cmath>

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
    const std::vector<Candidate> list = data.candidates(input, *period, context.today);

    RunOutcome outcome;
    outcome.employees = static_cast<int>(list.size());
    Ledger ledger(connection, context.sessionNumber);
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
            if (period->letter) {
                if (!letters)
                    throw rtl::Exception(u"la configuración pide una carta y el servidor no tiene con qué generarla"_s);
                LetterSettings letter;
                letter.subject = merge(period->subject, n.values);
                letter.text = merge(period->text, n.values);
                letter.html = period->html;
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
                m.to = r.address;
                m.toName = r.name;
                m.subject = merge(subject, values);
                m.body = merge(body, values);
                m.html = period->html && !(further && !program.body.isEmpty());
                m.attachments = attachments;
                m.messageId = newMessageId(context.sender);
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
                const DeliveryResult result = delivery.deliver(m);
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
                    break;
                case Outcome::Uncertain:
                    // Stays "handing over": a rerun reports it and never resends it.
                    outcome.errors.append(toWhom + result.reply + u" (mensaje <"_s + m.messageId
                                          + u">); no se reenvía, verifique si llegó"_s);
                    ++outcome.uncertain;
                    break;
                }
            }
        } catch (const rtl::Exception &e) {
            outcome.errors.append(who + u": "_s + e.Message());
            ++outcome.failed;
        }
        const QString verb = input.simulate ? u"simulados"_s : u"enviados"_s;
        progress.report(static_cast<std::int32_t>(i + 1), c.employee, c.fullName(),
                        u"Avisos "_s + verb + u": "_s + QString::number(outcome.accepted) + u" (empleado "_s
                            + QString::number(i + 1) + u" de "_s + QString::number(list.size()) + u", "_s
                            + QString::number(sentHere) + u' ' + verb + u')');
        outcome.processed = static_cast<int>(i + 1);
    }
    if (outcome.stopped) {
        outcome.notes.append(u"Proceso detenido a petición: "_s + QString::number(outcome.processed) + u" de "_s
                             + QString::number(list.size()) + u" empleados procesados; los demás no se procesaron"_s);
    }
    if (outcome.skipped > 0) {
        outcome.notes.append(QString::number(outcome.skipped)
                             + u" avisos ya habían sido enviados en una ejecución anterior; no se reenviaron"_s);
    }
    if (list.empty())
        outcome.notes.append(u"La lista no tiene empleados: no se envió ningún aviso"_s);
    if (input.simulate) {
        outcome.notes.append(u"Simulación: "_s + QString::number(outcome.accepted)
                             + u" avisos armados; no se envió ninguno ni se registró como enviado"_s);
    }
    return outcome;
}

} // namespace notices
