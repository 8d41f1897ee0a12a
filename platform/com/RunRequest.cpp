// DataIn built with the variant types the peers expect, and read back with a Spanish reason for a wrong element.
#include "RunRequest.h"

using namespace Qt::StringLiterals;
using variant::Variant;

namespace com {

namespace {

// Turns a run request into the variant array sent to "Procesar" and reads such an array back.
// toArgs writes the very types fromArgs insists on, so a change to one needs the same change in
// the other. fromArgs checks the whole array before it fills the request.
std::uint16_t baseType(const Variant &value)
{
    return value.vType() & variant::varTypeMask;
}

} // namespace

Variant RunRequest::toArgs() const
{
    return variant::VarArrayOf({Variant::fromOleStr(statement), Variant(probation), Variant(expiry),
                                Variant::fromDate(from), Variant::fromDate(to), Variant(processNumber),
                                Variant(std::uint8_t(1)), Variant(simulate)});
}

bool RunRequest::fromArgs(const Variant &args, RunRequest &request, QString &why)
{
    if (!args.isArray() || args.arrayLength() != kElements) {
        why = u"se esperaba un arreglo de ocho elementos"_s;
        return false;
    }
    struct Expected
    {
        int index;
        std::uint16_t type;
        const char16_t *what;
    };
    // Element 0 is not in the table because any string type will do for it, not just one.
    static const Expected expected[] = {
        {1, variant::varBoolean, u"booleano"},
        {2, variant::varBoolean, u"booleano"},
        {3, variant::varDate, u"fecha"},
        {4, variant::varDate, u"fecha"},
        {5, variant::varInteger, u"entero de 32 bits"},
        {6, variant::varByte, u"byte"},
        {7, variant::varBoolean, u"booleano"},
    };
    if (!args.at(0).isString()) {
        why = u"el elemento 0 debe ser un texto"_s;
        return false;
    }
    for (const Expected &e : expected) {
        // The mask drops the flag bits, so an array of integers would pass for a plain varInteger
        // without the isArray test.
        if (baseType(args.at(e.index)) != e.type || args.at(e.index).isArray()) {
            why = u"el elemento "_s + QString::number(e.index) + u" debe ser de tipo "_s + QString::fromUtf16(e.what)
                + u" y es "_s + Variant::typeName(args.at(e.index).vType());
            return false;
        }
    }
    // Reached only once every element has passed, which keeps the request untouched on a refusal.
    // Element 6 is checked for its type, but its value is not read.
    request.statement = args.at(0).toString();
    request.probation = args.at(1).toBoolean();
    request.expiry = args.at(2).toBoolean();
    request.from = args.at(3).toDate();
    request.to = args.at(4).toDate();
    request.processNumber = args.at(5).toInteger();
    request.simulate = args.at(7).toBoolean();
    return true;
}

} // namespace com
