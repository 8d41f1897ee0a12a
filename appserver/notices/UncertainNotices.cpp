// Reading the company's uncertain notices and settling one in a single statement from HandingOver.
#include "UncertainNotices.h"

#include "Ledger.h"

#include "appserver/schema/Schema.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace Qt::StringLiterals;
using variant::Variant;

namespace notices {

namespace {

// Lists one company's notices in state 'H' and closes one of them on an operator's decision.
// Listing and settling share one read, so both see the same rows and the same in-progress test;
// settling only adds the message id to the condition. The read serves the checks, the error texts
// and the answer, while the change itself rests on an UPDATE that repeats company, id and state.
// The select ends inside its WHERE so that read can append to it, and the left join keeps a notice
// whose employee row is missing.
const QString kSelect =
    u"SELECT A.COD_EMPL, B.NOM_EMPL, B.APE_EMPL, A.NRO_CONT, A.TIP_PERI, A.FEC_AVIS, A.DIR_DEST, A.IDE_MENS, "
    u"A.FEC_RECL, A.RMT_IPRO, A.SER_RECL, A.RES_SERV FROM NM_AVISO A LEFT JOIN BI_EMPLE B "
    u"ON B.COD_EMPR = A.COD_EMPR AND B.COD_EMPL = A.COD_EMPL WHERE A.COD_EMPR = :PSM_COD_EMPR AND A.EST_AVIS = 'H'"_s;

// Null and empty both come out as a null string, and other values lose their outer blanks.
QString textOf(const Variant &value)
{
    return value.isEmptyOrNull() ? QString() : rtl::Trim(value.toString());
}

rtl::TDateTime dateOf(const Variant &value)
{
    return value.isEmptyOrNull() ? 0 : value.toDate();
}

// A null `messageId` (not merely an empty one) means no filter: the company's whole list.
std::vector<UncertainNotice> read(data::TADConnection &connection, std::int16_t company, const QString &messageId)
{
    appserver::upgradeTable(connection, u"NM_AVISO"_s);
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(company);
    QString statement = kSelect;
    if (!messageId.isNull()) {
        params.CreateParam(data::ftString, u"PST_IDE_MENS"_s, data::ptInput).setAsString(messageId);
        statement += u" AND A.IDE_MENS = :PST_IDE_MENS"_s;
    }
    const data::DataPacket packet = connection.selectRows(statement + u" ORDER BY A.COD_EMPL, A.DIR_DEST"_s, params,
                                                          QString());
    // Taken once, before the loop, so that each claim is judged against the same instant.
    const rtl::TDateTime now = rtl::Now();
    std::vector<UncertainNotice> notices;
    for (const data::RecordValues &row : packet.rows) {
        UncertainNotice n;
        // The indexes follow the column order of kSelect; a column added in its middle shifts
        // those after it.
        n.employee = row[0].toDouble();
        // The outer Trim removes the joining blank when a part is missing: no first part and
        // "Ruiz" give "Ruiz", and two missing parts give an empty name.
        n.name = rtl::Trim(textOf(row[1]) + u' ' + textOf(row[2]));
        n.contract = textOf(row[3]);
        const QString type = textOf(row[4]);
        n.periodType = type.isEmpty() ? QChar(u' ') : type.at(0);
        n.about = dateOf(row[5]);
        n.recipient = textOf(row[6]);
        n.messageId = textOf(row[7]);
        n.handedOver = dateOf(row[8]);
        n.run = row[9].isEmptyOrNull() ? 0 : row[9].toInteger();
        // Uses n.handedOver, so it must stay after the line that fills it.
        n.inProgress = claimLive(textOf(row[10]), n.handedOver, now);
        n.reply = textOf(row[11]);
        notices.push_back(std::move(n));
    }
    return notices;
}

} // namespace

std::vector<UncertainNotice> uncertainNotices(data::TADConnection &connection, std::int16_t company)
{
    return read(connection, company, QString());
}

UncertainNotice settleUncertain(data::TADConnection &connection, std::int16_t company, const QString &messageId,
                                Decision decision, const QString &user)
{
    QString id = messageId.trimmed();
    // Only a matching pair is taken off: "<a@b>" becomes "a@b", while "<a@b" stays as it is.
    if (id.startsWith(u'<') && id.endsWith(u'>'))
        id = id.mid(1, id.size() - 2);
    // A null id would switch off read's filter and make found.front() an unrelated notice, so the
    // call stops here.
    if (id.isEmpty())
        throw rtl::Exception(u"Falta el identificador del mensaje del aviso"_s);
    const std::vector<UncertainNotice> found = read(connection, company, id);
    if (found.empty()) {
        throw rtl::Exception(u"La empresa "_s + QString::number(company)
                             + u" no tiene un aviso sin confirmar con el "
                               u"mensaje <"_s
                             + id + u'>');
    }
    const UncertainNotice &notice = found.front();
    if (notice.inProgress) {
        throw rtl::Exception(u"El aviso del mensaje <"_s + id + u"> está en curso en otra ejecución (sesión "_s
                             + QString::number(notice.run) + u"); espere a que termine"_s);
    }
    const rtl::TDateTime now = rtl::Now();
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(company);
    params.CreateParam(data::ftString, u"PST_IDE_MENS"_s, data::ptInput).setAsString(id);
    // USU_DECI gets at most the first 8 characters of the user; the full text goes into RES_SERV
    // below.
    params.CreateParam(data::ftString, u"PST_USU_DECI"_s, data::ptInput).setAsString(user.left(8));
    params.CreateParam(data::ftDateTime, u"PDT_FEC_DECI"_s, data::ptInput).setAsDateTime(now);
    QString set;
    if (decision == Decision::Delivered) {
        params.CreateParam(data::ftString, u"PST_RES_SERV"_s, data::ptInput)
            .setAsString(u"Entregado según el operador "_s + user);
        // Sent when it was handed over.
        set = u"EST_AVIS = 'A', FEC_ENVI = FEC_RECL"_s;
    } else {
        params.CreateParam(data::ftString, u"PST_RES_SERV"_s, data::ptInput)
            .setAsString(u"Liberado para reenvío por el operador "_s + user);
        set = u"EST_AVIS = 'N'"_s;
    }
    // One statement, and only from HandingOver: a second decision finds nothing.
    const int changed = connection.ExecSQL(
        u"UPDATE NM_AVISO SET "_s + set
            + u", RES_SERV = :PST_RES_SERV, USU_DECI = :PST_USU_DECI, FEC_DECI = :PDT_FEC_DECI, SER_RECL = NULL "
              u"WHERE COD_EMPR = :PSM_COD_EMPR AND IDE_MENS = :PST_IDE_MENS AND EST_AVIS = 'H'"_s,
        params);
    // The read above found the notice, so zero rows here means, for instance, that another
    // decision took it out of 'H' in between; the operator gets the same message as for an unknown
    // id.
    if (changed != 1) {
        throw rtl::Exception(u"La empresa "_s + QString::number(company)
                             + u" no tiene un aviso sin confirmar con el "
                               u"mensaje <"_s
                             + id + u'>');
    }
    // This copy was read before the update, so `reply` still holds the earlier server text and not
    // the operator's note.
    return notice;
}

} // namespace notices
