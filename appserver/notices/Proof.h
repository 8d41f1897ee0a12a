// The "Constancia de Preaviso" of one contract: its deadline and every message of its notice with their proof.
#pragma once

#include "Archive.h"
#include "Deadlines.h"

#include <QString>

#include <optional>
#include <vector>

namespace notices {

// One message of a contract's notice, with its proof.
struct MessageProof
{
    LedgerNotice notice;
    QString kindText;                         // "empleado", "jefe inmediato", …
    QString stateText;                        // "aceptado", "entrega sin confirmar", …
    std::optional<rtl::TDateTime> handedOver; // FEC_ENTR
    QString sha256;                           // SHA_MENS; empty for a message never handed over
    QString archiveState; // "intacto", "falta el archivo …", "el contenido cambió …"; empty without a hash
    QString letter;       // the text of the message as archived
    bool letterHtml = false;
};

// "Constancia de Preaviso": one contract's deadline and every message of its
// notice, read from the ledger and the archive.
struct NoticeProof
{
    QString companyName;
    QString companyTaxNumber;
    ContractDeadline deadline;
    std::vector<MessageProof> messages;
    // "El preaviso se dio a tiempo: …" or why not, in plain words.
    QString verdict;
};

// The proof of the notice of non-renewal of `contract` of `employee`
// (TIP_CONT "F", any state). Throws rtl::Exception when the company has no
// such fixed-term contract. The company must have been checked against the
// session already.
NoticeProof readNoticeProof(data::TADConnection &connection, std::int16_t company, double employee,
                            const QString &contract, const Archive &archive, rtl::TDateTime today);

// The body of a message as renderMessage wrote it: the first text part,
// decoded; `html` says whether it was HTML. Empty when none is found.
QString messageText(const QByteArray &bytes, bool *html = nullptr);

} // namespace notices
