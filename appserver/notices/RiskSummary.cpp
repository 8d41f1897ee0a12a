// The day's summary of contracts at risk built and sent once per recipient through the ledger.
#include "RiskSummary.h"

#include "Archive.h"
#include "Deadlines.h"
#include "Delivery.h"
#include "Ledger.h"
#include "NoticeData.h"

#include "appserver/ServerConfig.h"

#include "appserver/schema/Schema.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace notices {

namespace {

// Picks the contracts whose notice deadline has passed or is close, writes one subject and body
// from them, and mails that same text to each recipient in turn. For each address the order is
// fixed: claim the ledger row, render, archive, deliver, then record the outcome under the same
// key. A bad address, a failed archive copy or a failed delivery is added to the outcome's errors
// and the loop goes on to the next recipient.
const QString kSummaryContract = u"RESUMEN"_s;
constexpr char16_t kSummaryPeriod = u'R';

QString day(rtl::TDateTime value)
{
    return rtl::FormatDateTime(u"yyyy-mm-dd"_s, value);
}

} // namespace

SummaryOutcome sendRiskSummary(data::TADConnection &connection, const appserver::ServerConfig &config,
                               std::int16_t company, const QString &programCode, rtl::TDateTime today, std::int32_t run,
                               const QStringList &recipients)
{
    SummaryOutcome outcome;
    // Drops the time of day, since the date is part of the ledger key: 45000.25 and 45000.75 both
    // become 45000, so two calls on one day meet the same row.
    today = std::floor(today);
    const DeadlineReader read = [&connection](const QString &statement, const data::TParams &params) {
        return connection.selectRows(statement, params, QString());
    };
    std::vector<ContractDeadline> atRisk;
    for (ContractDeadline &d : readDeadlines(read, company, today, kDefaultHorizonDays)) {
        // Expired contracts enter whatever their days left; pending ones up to and including the
        // limit, so 7 days left is in and 8 is out. Contracts in other states are dropped.
        if (d.state == DeadlineState::Expired || (d.state == DeadlineState::Pending && d.daysLeft <= kSummaryAlertDays))
            atRisk.push_back(std::move(d));
    }
    outcome.atRisk = static_cast<int>(atRisk.size());
    // With nothing at risk the call ends before a ledger exists, so there is no run to end and no
    // error to report.
    if (atRisk.empty())
        return outcome;

    NoticeData data(connection, company, programCode, QString());
    ProgramConfiguration program = data.program(u'T');
    if (!recipients.isEmpty()) {
        // The caller's addresses replace the configured recipients entirely instead of joining
        // them. They carry no name, so toName stays empty for them.
        program.further.clear();
        for (const QString &address : recipients)
            program.further.push_back({0, QString(), address});
    }
    if (program.further.empty()) {
        // The count in atRisk is already set here, so the caller sees contracts at risk, nothing
        // sent, and this error as the reason.
        outcome.errors.append(u"hay "_s + QString::number(atRisk.size())
                              + u" contratos en riesgo y la empresa no tiene destinatarios adicionales de los avisos "
                                u"de vencimiento (GN_CORNO) a quienes enviar el resumen"_s);
        return outcome;
    }
    const QString companyName = data.companyName();
    int expired = 0;
    QStringList lines;
    for (const ContractDeadline &d : atRisk) {
        if (d.state == DeadlineState::Expired)
            ++expired;
        // Only pending contracts get the days left: with 3 remaining the line carries " (faltan 3
        // días)", while an expired one shows just its dates.
        lines.append(stateText(d.state) + u"  vence "_s + day(d.expires) + u"  último día "_s + day(d.lastDay)
                     + (d.state == DeadlineState::Pending ? u" (faltan "_s + QString::number(d.daysLeft) + u" días)"_s
                                                          : QString())
                     + u"  "_s + rtl::FormatFloat(u"0"_s, d.employee) + u' ' + d.fullName() + u", contrato "_s
                     + d.contract);
    }
    const QString subject = u"Plazos de preaviso del "_s + day(today) + u": "_s + QString::number(atRisk.size())
        + u" contratos en riesgo de renovarse ("_s + companyName + u')';
    // The pending count is a subtraction, which holds because the filter above admits two states
    // only: 5 at risk with 2 expired gives 3 pending. A further state let in there would be
    // counted as pending here.
    const QString body = u"Resumen diario de los plazos de preaviso de "_s + companyName + u" al "_s + day(today)
        + u".\r\n\r\n"_s + QString::number(expired) + u" con el plazo vencido (se renuevan por un término igual) y "_s
        + QString::number(atRisk.size() - expired) + u" pendientes a "_s + QString::number(kSummaryAlertDays)
        + u" días o menos de su último día para preavisar:\r\n\r\n"_s + lines.join(u"\r\n"_s)
        + u"\r\n\r\nEl detalle, en el reporte \"Plazos de Preaviso\" (zelmar-run --plazos).\r\n"_s;

    appserver::upgradeTable(connection, u"NM_AVISO"_s);
    appserver::upgradeTable(connection, u"NM_PREAV"_s);
    Ledger ledger(connection, run);
    const Archive archive(appserver::ServerConfig::archiveFolderOf(config.mail));
    const std::unique_ptr<Delivery> delivery = makeDelivery(config);
    for (const ProgramConfiguration::Recipient &r : program.further) {
        // Checked before the claim, so an invalid address leaves no ledger row and is reported
        // again on the next call.
        if (!isPlainAddress(r.address)) {
            outcome.errors.append(u"el destinatario del resumen "_s + r.address + u" no es una dirección válida"_s);
            continue;
        }
        OutgoingMessage m;
        m.from = config.mail.sender;
        m.fromName = config.mail.senderName;
        m.to = r.address;
        m.toName = r.name;
        m.subject = subject;
        m.body = body;
        m.messageId = newMessageId(config.mail.sender);
        // The message id is new on each call and stays out of the key; company, day and address
        // are what identify a recipient's summary.
        const NoticeKey key{company, 0, kSummaryContract, QChar(kSummaryPeriod), today, r.address};
        const Ledger::ClaimResult claim = ledger.claim(key, u'O', m.messageId);
        if (claim.claim != Ledger::Claim::Claimed) {
            // Accepted before, or handed over by some run whose answer is
            // unknown: never twice.
            ++outcome.already;
            continue;
        }
        m.rendered = renderMessage(m);
        try {
            // The copy is kept before delivery, so no message goes out unarchived. When keeping it
            // fails, the claimed row is closed as Failed and this recipient is skipped.
            archive.keep(company, m.messageId, m.rendered);
        } catch (const rtl::Exception &e) {
            ledger.record(key, NoticeState::Failed, e.Message());
            outcome.errors.append(r.address + u": "_s + e.Message());
            continue;
        }
        ledger.archived(key, Archive::sha256(m.rendered), rtl::Now());
        const DeliveryResult result = delivery->deliver(m);
        switch (result.outcome) {
        case Outcome::Accepted:
            ledger.record(key, NoticeState::Accepted, result.reply);
            ++outcome.sent;
            break;
        case Outcome::Refused:
            ledger.record(key, NoticeState::Refused, result.reply);
            outcome.errors.append(r.address + u": rechazado: "_s + result.reply);
            break;
        case Outcome::Failed:
            ledger.record(key, NoticeState::Failed, result.reply);
            outcome.errors.append(r.address + u": no se pudo enviar: "_s + result.reply);
            break;
        // The message may have arrived without the server confirming it, so it is neither counted
        // as sent nor recorded as Failed.
        case Outcome::Uncertain:
            ledger.leaveUncertain(key, result.reply);
            outcome.errors.append(r.address + u": "_s + result.reply);
            break;
        }
    }
    // Reached once all recipients have been tried, whatever their results; the early returns above
    // happen before the ledger is built.
    ledger.endRun();
    return outcome;
}

} // namespace notices
