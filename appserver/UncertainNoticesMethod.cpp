// The server's "AvisosInciertos": listing the company's uncertain notices and recording the operator's decisions.
#include "UncertainNoticesMethod.h"

#include "Session.h"
#include "notices/UncertainNotices.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace Qt::StringLiterals;
using variant::Variant;

namespace appserver {

namespace {

// The element order is the answer's contract: "LISTAR" and both decisions build their lines here,
// so moving an element shifts it for every caller.
Variant rowOf(const notices::UncertainNotice &n)
{
    return variant::VarArrayOf({Variant(n.employee), Variant::fromOleStr(n.name), Variant::fromOleStr(n.contract),
                                Variant::fromOleStr(QString(n.periodType)), Variant::fromDate(n.about),
                                Variant::fromOleStr(n.recipient), Variant::fromOleStr(n.messageId),
                                Variant::fromDate(n.handedOver), Variant(n.run), Variant(n.inProgress),
                                Variant::fromOleStr(n.reply)});
}

} // namespace

Variant avisosInciertos(Session &session, variant::VariantArray &args)
{
    // The order of these tests matters: the size is settled before any element is read, and the
    // array and its length before at(0) and at(1). A malformed call raises, while a refusal
    // returns 1 with its text.
    if (args.size() != 3 || !args[0].isArray() || args[0].arrayLength() != 2 || !args[0].at(0).isString()
        || !(args[0].at(1).isString() || args[0].at(1).isEmptyOrNull())) {
        throw rtl::Exception(u"Argumentos inválidos para AvisosInciertos"_s);
    }
    // Clears the answer as well, so that nothing the caller left in args[1] is taken for a result.
    const auto fail = [&args](const QString &text) {
        args[1] = Variant();
        args[2] = Variant::fromOleStr(text);
        return Variant(std::int32_t(1));
    };
    // " listar " becomes "LISTAR"; the message id below is passed on as it came.
    const QString action = rtl::UpperCase(rtl::Trim(args[0].at(0).toString()));
    const QString messageId = args[0].at(1).isEmptyOrNull() ? QString() : args[0].at(1).toString();
    try {
        // Checked before either kind of action, and inside the try so that an rtl::Exception
        // raised here also becomes error text.
        if (!session.mayWorkForCompany()) {
            return fail(u"El usuario "_s + session.userCode() + u" no puede trabajar en la empresa "_s
                        + QString::number(session.company()));
        }
        if (action == u"LISTAR") {
            variant::VariantArray rows;
            // With no uncertain notices rows stays empty and the call still answers 0.
            for (const notices::UncertainNotice &n : notices::uncertainNotices(session.database(), session.company()))
                rows.push_back(rowOf(n));
            args[1] = variant::VarArrayOf(rows);
        } else if (action == u"ENTREGADO" || action == u"LIBERAR") {
            // Only two actions reach this branch, so whatever is not "ENTREGADO" is a release; a
            // third action added to the condition would release too.
            const notices::UncertainNotice n = notices::settleUncertain(
                session.database(), session.company(), messageId,
                action == u"ENTREGADO" ? notices::Decision::Delivered : notices::Decision::Release, session.userCode());
            args[1] = rowOf(n);
        } else {
            // The echoed action is already trimmed and upper-cased, and cut to 20 characters.
            return fail(u"Acción desconocida para AvisosInciertos: "_s + action.left(20)
                        + u" (LISTAR, ENTREGADO o LIBERAR)"_s);
        }
    } catch (const rtl::Exception &e) {
        return fail(e.Message());
    }
    args[2] = Variant::fromOleStr(QString());
    return Variant(std::int32_t(0));
}

} // namespace appserver
