// The daily summary of the contracts at risk of renewal by default, mailed to the company's HR recipients.
#pragma once

#include "platform/data/Connection.h"
#include "platform/rtl/DateTime.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace appserver {
struct ServerConfig;
}

namespace notices {

// A "pendiente" this many days or fewer from its last day puts the
// contract at risk in the daily summary.
inline constexpr int kSummaryAlertDays = 7;

struct SummaryOutcome
{
    int atRisk = 0;  // contracts "pendiente" within kSummaryAlertDays or "plazo vencido"
    int sent = 0;    // recipients it was accepted for now
    int already = 0; // recipients that have today's summary already
    QStringList errors;
};

// The daily summary of the contracts at risk of renewal by default, mailed
// to the company's HR recipients (the further recipients of GN_CORNO for
// the expiry notices) when there is any, through the server's delivery and
// with the notices' ledger rules: each recipient's summary of a day is one
// ledger row (employee 0, contract "RESUMEN", period type "R", the day), so
// it goes once, archived with its hash like every message, whatever calls
// this how often.
// `recipients`, when not empty, take the place of GN_CORNO's.
SummaryOutcome sendRiskSummary(data::TADConnection &connection, const appserver::ServerConfig &config,
                               std::int16_t company, const QString &programCode, rtl::TDateTime today, std::int32_t run,
                               const QStringList &recipients = {});

} // namespace notices
