// Notices handed over whose acceptance never came back, and the operator's decision on each.
#pragma once

#include "platform/data/Connection.h"
#include "platform/rtl/DateTime.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace notices {

// A notice handed over whose acceptance never came back (NM_AVISO in
// HandingOver): it may have arrived. Runs report it and never resend it;
// the operator looks at the mail server and settles it.
struct UncertainNotice
{
    double employee = 0;
    QString name;
    QString contract;
    QChar periodType;
    rtl::TDateTime about = 0;
    QString recipient;
    QString messageId;
    rtl::TDateTime handedOver = 0;
    std::int32_t run = 0;
    QString reply;
    bool inProgress = false; // its run still lives: not the operator's yet
};

// The company's uncertain notices, by employee and recipient.
std::vector<UncertainNotice> uncertainNotices(data::TADConnection &connection, std::int16_t company);

enum class Decision {
    Delivered, // it arrived (the operator saw it on the mail server): accepted
    Release,   // it did not: the next run sends it again
};

// Settles the company's uncertain notice with message id `messageId`
// (angle brackets allowed), recorded with `user` and the time. Answers the
// notice as it was; raises rtl::Exception when there is no such notice or
// its run is still handing it over.
UncertainNotice settleUncertain(data::TADConnection &connection, std::int16_t company, const QString &messageId,
                                Decision decision, const QString &user);

} // namespace notices
