// One contract's constancia read from the deadline, the ledger and the archive, with its verdict in plain words.
#include "Proof.h"

#include "Ledger.h"

#include "appserver/schema/Schema.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

#include <QCryptographicHash>
#include <QFile>

#include <cmath>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace notices {

namespace {

// Gathers the evidence about one fixed-term contract's notice and sums it up in a sentence.
// readNoticeProof reads the contract first, because its expiry day selects the ledger rows; each
// row is then paired with its archived file through the message id, checked against the recorded
// hash and decoded for display. The deadline rule runs once all rows are in, and the verdict is
// worded from the state it leaves. Missing texts become empty strings throughout, while a missing
// contract raises an exception.
QString textOf(const Variant &value)
{
    return value.isEmptyOrNull() ? QString() : rtl::Trim(value.toString());
}

// Keeps a missing time apart from a real one, so that a NULL column is not shown as a date.
std::optional<rtl::TDateTime> stampOf(const Variant &value)
{
    if (value.isEmptyOrNull())
        return std::nullopt;
    return value.toDate();
}

QString dayText(rtl::TDateTime value)
{
    return rtl::FormatDateTime(u"yyyy-mm-dd"_s, value);
}

// Needs a deadline that applyRule has already judged. InTime and Late read noticeDay without
// testing it, so those two states must come with a day.
QString verdictOf(const ContractDeadline &d)
{
    const QString last = dayText(d.lastDay);
    switch (d.state) {
    case DeadlineState::InTime:
        return u"El preaviso se dio a tiempo: el servidor de correo aceptó el aviso al empleado el "_s
            + dayText(*d.noticeDay) + u", a más tardar el último día para preavisar ("_s + last + u")."_s;
    case DeadlineState::Late:
        return u"El preaviso NO se dio a tiempo: el aviso al empleado se aceptó el "_s + dayText(*d.noticeDay)
            + u", después del último día para preavisar ("_s + last
            + u"); el contrato se renueva por un término igual."_s;
    case DeadlineState::Expired:
        return u"El preaviso NO se dio: no hay aviso al empleado aceptado y el último día para preavisar ("_s + last
            + u") ya pasó; el contrato se renueva por un término igual."_s;
    case DeadlineState::Uncertain:
        return u"No consta que el preaviso se diera: el aviso al empleado se entregó al servidor de correo sin "
               u"confirmación; verifique en el servidor si llegó (último día para preavisar: "_s
            + last + u")."_s;
    case DeadlineState::Pending:
        return u"Aún no se ha dado el preaviso: no hay aviso al empleado aceptado; el último día para preavisar "
               u"es el "_s
            + last + u" (faltan "_s + QString::number(d.daysLeft) + u" días)."_s;
    case DeadlineState::NotRequired:
        return u"El contrato no requiere preaviso: su término es de 30 días o menos."_s;
    }
    // Reached only by a value outside the listed states. With no default branch, compilers that
    // check enum switches can point out a new state that has no sentence here.
    return QString();
}

// Compares the SHA-256 of the file as it is now with the hash in the ledger. A missing file, an
// unreadable one and a changed one get different texts, each naming the file.
QString archiveStateOf(const Archive &archive, std::int16_t company, const QString &messageId, const QString &hash)
{
    if (hash.isEmpty())
        return QString();
    const QString file = archive.fileFor(company, messageId);
    QFile f(file);
    if (!f.exists())
        return u"falta el archivo "_s + file;
    if (!f.open(QIODevice::ReadOnly))
        return u"no se puede leer "_s + file;
    QCryptographicHash sum(QCryptographicHash::Sha256);
    sum.addData(&f);
    // toHex writes lower-case digits, so the recorded hash is lowered too; otherwise "AB12" and
    // "ab12" would count as changed content.
    return QString::fromLatin1(sum.result().toHex()) == hash.toLower() ? u"intacto"_s
                                                                       : u"el contenido cambió: "_s + file;
}

} // namespace

// Searches the raw bytes for the part header instead of parsing the whole message. A header that
// differs in case, spacing or charset is not found, and the result is then empty with `html` left
// untouched.
QString messageText(const QByteArray &bytes, bool *html)
{
    static const QByteArray kinds[] = {"text/plain", "text/html"};
    qsizetype at = -1;
    bool isHtml = false;
    for (const QByteArray &kind : kinds) {
        const QByteArray header = "Content-Type: " + kind + "; charset=UTF-8\r\n";
        const qsizetype found = bytes.indexOf(header);
        // The earliest part wins, whatever the order of the kinds: with text/plain at 400 and
        // text/html at 900 the plain one stays; with the positions swapped, the HTML one replaces
        // it.
        if (found >= 0 && (at < 0 || found < at)) {
            at = found;
            isHtml = kind == "text/html";
        }
    }
    if (at < 0)
        return QString();
    // The blank line ends the part's headers; the body starts four bytes on, after both line ends.
    const qsizetype start = bytes.indexOf("\r\n\r\n", at);
    if (start < 0)
        return QString();
    QByteArray encoded;
    // The lines are joined before decoding because a character may be split between two of them:
    // "U2XD" and "sW9y" give "Señor" only together, the ñ having one byte in each.
    for (qsizetype line = start + 4; line < bytes.size();) {
        qsizetype end = bytes.indexOf("\r\n", line);
        // A last line without a line end runs to the end of the bytes.
        if (end < 0)
            end = bytes.size();
        const QByteArray text = bytes.mid(line, end - line);
        // A blank line or a boundary ends the body. No base64 line can be mistaken for a boundary,
        // since "-" is not in the standard base64 alphabet.
        if (text.isEmpty() || text.startsWith("--"))
            break;
        encoded += text;
        line = end + 2;
    }
    if (html != nullptr)
        *html = isHtml;
    return QString::fromUtf8(QByteArray::fromBase64(encoded));
}

// Reads top to bottom in a fixed order: contract, company, ledger with archive, rule, verdict. An
// archive file that is missing or cannot be opened does not stop it; that message just has no
// letter text.
NoticeProof readNoticeProof(data::TADConnection &connection, std::int16_t company, double employee,
                            const QString &contract, const Archive &archive, rtl::TDateTime today)
{
    appserver::upgradeTable(connection, u"NM_AVISO"_s);
    appserver::upgradeTable(connection, u"NM_PREAV"_s);
    const DeadlineReader read = [&connection](const QString &statement, const data::TParams &params) {
        return connection.selectRows(statement, params, QString());
    };
    // One parameter set serves all the queries made here; the expiry day joins it once the
    // contract is known.
    data::TParams params;
    params.CreateParam(data::ftSmallint, u"COD_EMPR"_s, data::ptInput).setAsSmallInt(company);
    params.CreateParam(data::ftFloat, u"COD_EMPL"_s, data::ptInput).setAsFloat(employee);
    params.CreateParam(data::ftString, u"NRO_CONT"_s, data::ptInput).setAsString(contract);
    // The left joins keep a contract that has no position or no boss. RTRIM on both sides lets a
    // number padded with blanks match. The columns are read by position below, so a change to this
    // list must be carried over to the row indexes.
    const data::DataPacket found = read(
        u"SELECT B.NOM_EMPL, B.APE_EMPL, C.NRO_CONT, C.FEC_INGR, C.FEC_VENC, C.COD_FREP, R.NOM_CARG, "
        u"J.NOM_EMPL, J.APE_EMPL FROM NM_CONTR C "
        u"JOIN BI_EMPLE B ON B.COD_EMPR = C.COD_EMPR AND B.COD_EMPL = C.COD_EMPL "
        u"LEFT JOIN BI_CARGO R ON R.COD_EMPR = C.COD_EMPR AND R.COD_CARG = C.COD_CARG "
        u"LEFT JOIN BI_EMPLE J ON J.COD_EMPR = C.COD_EMPR AND J.COD_EMPL = C.COD_FREP "
        u"WHERE C.COD_EMPR = :COD_EMPR AND C.COD_EMPL = :COD_EMPL AND RTRIM(C.NRO_CONT) = RTRIM(:NRO_CONT) "
        u"AND C.TIP_CONT = 'F' AND C.FEC_VENC IS NOT NULL"_s,
        params);
    if (found.rows.empty()) {
        throw rtl::Exception(u"La empresa "_s + QString::number(company) + u" no tiene un contrato a término fijo "_s
                             + contract + u" del empleado "_s + rtl::FormatFloat(u"0"_s, employee));
    }
    NoticeProof proof;
    const data::RecordValues &row = found.rows.front();
    ContractDeadline &d = proof.deadline;
    d.employee = employee;
    d.firstName = textOf(row[0]);
    d.lastName = textOf(row[1]);
    d.contract = textOf(row[2]);
    // The fraction of a date value is its time of day, so floor leaves the day alone: 45000.75
    // becomes 45000.
    d.hired = std::floor(row[3].toDate());
    d.expires = std::floor(row[4].toDate());
    if (!row[5].isEmptyOrNull())
        d.boss = row[5].toDouble();
    d.position = textOf(row[6]);
    d.bossName = QString(textOf(row[7]) + u' ' + textOf(row[8])).trimmed();
    d.noticeDays = noticeDaysOf(read, company);
    d.employeeAddressed = configurationAddressesEmployee(read, company);

    const data::DataPacket company_ = read(u"SELECT NOM_EMPR, NIT_EMPR FROM GN_EMPRE WHERE COD_EMPR = :COD_EMPR"_s,
                                           params);
    if (!company_.rows.empty()) {
        proof.companyName = textOf(company_.rows.front()[0]);
        proof.companyTaxNumber = textOf(company_.rows.front()[1]);
    }

    // The ledger rows are matched by equality with the expiry day, so the value without a time of
    // day goes in.
    params.CreateParam(data::ftDateTime, u"FEC_AVIS"_s, data::ptInput).setAsDateTime(d.expires);
    const data::DataPacket ledger = read(
        u"SELECT DIR_DEST, TIP_DEST, EST_AVIS, FEC_CREA, FEC_RECL, FEC_ENVI, RES_SERV, IDE_MENS, NUM_INTE, "
        u"FEC_ENTR, SHA_MENS FROM NM_AVISO WHERE COD_EMPR = :COD_EMPR AND COD_EMPL = :COD_EMPL "
        u"AND RTRIM(NRO_CONT) = RTRIM(:NRO_CONT) AND TIP_PERI = 'T' AND FEC_AVIS = :FEC_AVIS "
        u"ORDER BY FEC_CREA, DIR_DEST"_s,
        params);
    for (const data::RecordValues &r : ledger.rows) {
        MessageProof m;
        LedgerNotice &n = m.notice;
        n.address = textOf(r[0]);
        const QString kind = textOf(r[1]);
        // An empty kind stays a null character, while an empty state just below counts as 'N'.
        n.kind = kind.isEmpty() ? QChar() : kind.at(0);
        const QString state = textOf(r[2]);
        n.state = state.isEmpty() ? QChar(u'N') : state.at(0);
        n.created = r[3].toDate();
        n.claimed = stampOf(r[4]);
        n.accepted = stampOf(r[5]);
        n.reply = textOf(r[6]);
        n.messageId = textOf(r[7]);
        n.attempts = r[8].isEmptyOrNull() ? 0 : r[8].toInteger();
        m.handedOver = stampOf(r[9]);
        m.sha256 = textOf(r[10]);
        m.kindText = recipientKindText(n.kind);
        m.stateText = ledgerStateText(n.state, StateWording::Full);
        m.archiveState = archiveStateOf(archive, company, n.messageId, m.sha256);
        // The text is filled in even when the hash no longer matches; archiveState is what tells
        // the reader that the content changed.
        if (!m.sha256.isEmpty()) {
            QFile file(archive.fileFor(company, n.messageId));
            if (file.open(QIODevice::ReadOnly))
                m.letter = messageText(file.readAll(), &m.letterHtml);
        }
        // `n` refers into `m`, so it has to be copied before `m` is moved away on the next line.
        d.notices.push_back(n);
        proof.messages.push_back(std::move(m));
    }
    // Comes after the loop because d.notices must be complete, and before the verdict because
    // nothing earlier sets the state.
    applyRule(d, today);
    proof.verdict = verdictOf(d);
    // What remains is Expired, Uncertain and Pending: the cases where the reader may take a copy
    // sent to the boss for the notice itself.
    if (!d.employeeAddressed && d.state != DeadlineState::NotRequired && d.state != DeadlineState::InTime
        && d.state != DeadlineState::Late) {
        proof.verdict += u" La configuración de avisos de vencimiento de la empresa no envía el aviso al buzón del "
                         u"empleado; las copias al jefe u otros destinatarios no son preaviso al empleado."_s;
    }
    return proof;
}

} // namespace notices
