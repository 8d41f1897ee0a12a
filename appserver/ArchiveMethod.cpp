#include "ArchiveMethod.h"

#include "ServerConfig.h"
#include "Session.h"
#include "notices/Archive.h"

#include "platform/rtl/Exceptions.h"

using namespace Qt::StringLiterals;
using variant::Variant;

namespace appserver {

Variant verificarAvisos(Session &session, variant::VariantArray &args)
{
    if (args.size() != 3)
        throw rtl::Exception(u"Argumentos inválidos para VerificarAvisos"_s);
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
        const notices::Archive archive(ServerConfig::archiveFolderOf(session.config().mail));
        const notices::ArchiveCheck check = notices::verifyArchive(session.database(), session.company(), archive);
        variant::VariantArray rows;
        for (const notices::ArchiveProblem &p : check.problems) {
            rows.push_back(variant::VarArrayOf({Variant(p.employee), Variant::fromOleStr(p.contract),
                                                Variant::fromOleStr(p.recipient), Variant::fromOleStr(p.messageId),
                                                Variant::fromOleStr(p.problem)}));
        }
        args[0] = Variant(std::int32_t(check.checked));
        args[1] = variant::VarArrayOf(rows);
    } catch (const rtl::Exception &e) {
        return fail(e.Message());
    }
    args[2] = Variant::fromOleStr(QString());
    return Variant(std::int32_t(0));
}

} // namespace appserver
