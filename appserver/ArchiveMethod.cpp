// The server's "VerificarAvisos" and "ConstanciaAviso": their argument checks and answers over the notice archive.
#include "ArchiveMethod.h"

#include "ServerConfig.h"
#include "Session.h"
#include "notices/Archive.h"
#include "notices/Proof.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

using namespace Qt::StringLiterals;
using variant::Variant;

namespace appserver {

// Answers two late-bound calls by checking the arguments, asking the notices code and packing its
// result into variants. In both, a wrong argument shape is raised as an exception, while a refused
// company or an rtl::Exception from the work becomes status 1 with the text in the last argument.
// The company check comes before the archive or the database is used. Results are positional
// arrays, so the order of the fields is the contract with the caller.
Variant verificarAvisos(Session &session, variant::VariantArray &args)
{
    if (args.size() != 3)
        throw rtl::Exception(u"Argumentos inválidos para VerificarAvisos"_s);
    // Clears both results as well as setting the text, so a failure after args[0] was filled
    // leaves no half answer behind.
    const auto fail = [&args](const QString &text) {
        args[0] = Variant();
        args[1] = Variant();
        args[2] = Variant::fromOleStr(text);
        return Variant(std::int32_t(1));
    };
    try {
        if (!session.mayWorkForCompany()) {
            return fail(u"El usuario "_s + session.userCode() + u" no puede trabajar en la empresa "_s
                        + QString::number(session.company()));
        }
        // The folder comes from the server's mail configuration, not from the caller, who
        // therefore cannot choose what is read.
        const notices::Archive archive(ServerConfig::archiveFolderOf(session.config().mail));
        const notices::ArchiveCheck check = notices::verifyArchive(session.database(), session.company(), archive);
        variant::VariantArray rows;
        for (const notices::ArchiveProblem &p : check.problems) {
            // Callers read these five fields by position; a new one belongs at the end.
            rows.push_back(variant::VarArrayOf({Variant(p.employee), Variant::fromOleStr(p.contract),
                                                Variant::fromOleStr(p.recipient), Variant::fromOleStr(p.messageId),
                                                Variant::fromOleStr(p.problem)}));
        }
        args[0] = Variant(std::int32_t(check.checked));
        // With no problems this is an empty array, which differs from the empty variant that fail
        // leaves.
        args[1] = variant::VarArrayOf(rows);
    } catch (const rtl::Exception &e) {
        return fail(e.Message());
    }
    args[2] = Variant::fromOleStr(QString());
    return Variant(std::int32_t(0));
}

namespace {

// Keeps a missing date in its place as Null, so the fields after it do not shift and no made-up
// date is sent.
Variant dateOrNull(const std::optional<rtl::TDateTime> &value)
{
    return value ? Variant::fromDate(*value) : Variant::Null();
}

} // namespace

Variant constanciaAviso(Session &session, variant::VariantArray &args)
{
    // The order of the tests matters: the size is checked before args[0] is touched, and that it
    // is an array of two before its elements are read. The contract must be a string; the employee
    // only has to hold some value.
    if (args.size() != 3 || !args[0].isArray() || args[0].arrayLength() != 2 || args[0].at(0).isEmptyOrNull()
        || !args[0].at(1).isString()) {
        throw rtl::Exception(u"Argumentos inválidos para ConstanciaAviso"_s);
    }
    // args[0] is the caller's input here, so only the two out arguments are written.
    const auto fail = [&args](const QString &text) {
        args[1] = Variant();
        args[2] = Variant::fromOleStr(text);
        return Variant(std::int32_t(1));
    };
    try {
        if (!session.mayWorkForCompany()) {
            return fail(u"El usuario "_s + session.userCode() + u" no puede trabajar en la empresa "_s
                        + QString::number(session.company()));
        }
        // Converted inside the try, so an rtl::Exception raised here comes back as status 1 rather
        // than reaching the caller. The contract is trimmed before the lookup.
        const double employee = args[0].at(0).toDouble();
        const QString contract = args[0].at(1).toString().trimmed();
        const notices::Archive archive(ServerConfig::archiveFolderOf(session.config().mail));
        // The proof is worked out as of the server's current date, so the same contract may get
        // another answer on another day.
        const notices::NoticeProof proof = notices::readNoticeProof(session.database(), session.company(), employee,
                                                                    contract, archive, rtl::Date());
        const notices::ContractDeadline &d = proof.deadline;
        variant::VariantArray messages;
        for (const notices::MessageProof &m : proof.messages) {
            const notices::LedgerNotice &n = m.notice;
            // Thirteen fields per message, index 0 to 12. handedOver and accepted may be Null;
            // created is always sent as a date.
            messages.push_back(variant::VarArrayOf(
                {Variant::fromOleStr(n.address), Variant::fromOleStr(m.kindText), Variant::fromOleStr(m.stateText),
                 Variant::fromDate(n.created), dateOrNull(m.handedOver), dateOrNull(n.accepted),
                 Variant::fromOleStr(n.reply), Variant::fromOleStr(n.messageId), Variant::fromOleStr(m.sha256),
                 Variant::fromOleStr(m.archiveState), Variant::fromOleStr(m.letter), Variant(m.letterHtml),
                 Variant(std::int32_t(n.attempts))}));
        }
        // Sixteen fields, index 0 to 15: the day of notice at 13 may be Null, the verdict is at 14
        // and the array of messages, possibly empty, comes last.
        args[1] = variant::VarArrayOf(
            {Variant::fromOleStr(proof.companyName), Variant::fromOleStr(proof.companyTaxNumber), Variant(d.employee),
             Variant::fromOleStr(d.fullName()), Variant::fromOleStr(d.contract), Variant::fromOleStr(d.position),
             Variant::fromOleStr(d.bossName), Variant::fromDate(d.hired), Variant::fromDate(d.expires),
             Variant(std::int32_t(d.noticeDays)), Variant::fromDate(d.lastDay),
             Variant::fromOleStr(QString(notices::stateCode(d.state))),
             Variant::fromOleStr(notices::stateText(d.state)), dateOrNull(d.noticeDay),
             Variant::fromOleStr(proof.verdict), variant::VarArrayOf(messages)});
    } catch (const rtl::Exception &e) {
        return fail(e.Message());
    }
    // The error text is set on success too, so the caller does not find an old value in it.
    args[2] = Variant::fromOleStr(QString());
    return Variant(std::int32_t(0));
}

} // namespace appserver
