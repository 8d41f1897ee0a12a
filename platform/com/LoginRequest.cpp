// The login array and its answer built element by element with the variant types the peers expect, and read back.
#include "LoginRequest.h"

#include "platform/rtl/Exceptions.h"

using namespace Qt::StringLiterals;
using variant::Variant;

namespace com {

namespace {

// For elements that may be missing: a null or non-text value reads as empty instead of refusing
// the whole login.
QString textOr(const Variant &value)
{
    return value.isString() ? value.toString() : QString();
}

} // namespace

// The order is the contract with fromArgs, which reads by index: the company is element 4 and the
// program code element 5. The closing "N" is fixed and is not read back.
Variant LoginRequest::toArgs() const
{
    return variant::VarArrayOf({Variant::fromOleStr(alias), Variant::fromOleStr(userCode),
                                Variant::fromOleStr(password), Variant::fromOleStr(userType), Variant(company),
                                Variant::fromOleStr(programCode), Variant::fromOleStr(address),
                                Variant::fromOleStr(protocol), Variant::fromOleStr(u"N"_s)});
}

// Slot 0 carries the request, slot 1 starts as an empty array, and slot 2 is the text that refuse
// fills and errorText reads.
variant::VariantArray LoginRequest::callArgs() const
{
    return {toArgs(), Variant::createArray(0), Variant::fromOleStr(QString())};
}

// Fields are assigned only after the checks have passed, so a false result leaves request
// untouched.
bool LoginRequest::fromArgs(const Variant &args, LoginRequest &request)
{
    if (!args.isArray() || args.arrayLength() != kElements)
        return false;
    // Alias, user code, password and program code must be text.
    for (const int text : {0, 1, 2, 5}) {
        if (!args.at(text).isString())
            return false;
    }
    if (!args.at(4).isNumeric())
        return false;
    std::int32_t company = 0;
    try {
        // A numeric value can still fail to convert to a 32-bit integer; that counts as a
        // malformed request, not as an exception for the caller.
        company = args.at(4).toInteger();
    } catch (const rtl::EVariantTypeCastError &) {
        return false;
    }
    request.alias = args.at(0).toString();
    request.userCode = args.at(1).toString();
    request.password = args.at(2).toString();
    request.userType = textOr(args.at(3));
    request.company = company;
    request.programCode = args.at(5).toString();
    request.address = textOr(args.at(6));
    request.protocol = textOr(args.at(7));
    return true;
}

// Empty means no error was reported, which includes an array too short to hold the slot.
QString LoginRequest::errorText(const variant::VariantArray &callArgs)
{
    if (callArgs.size() < 3 || callArgs[2].isEmptyOrNull())
        return QString();
    return callArgs[2].toString();
}

void LoginRequest::refuse(variant::VariantArray &callArgs, const QString &why)
{
    if (callArgs.size() == 3)
        callArgs[2] = Variant::fromOleStr(why);
}

Variant LoginAnswer::toArgs() const
{
    return variant::VarArrayOf({Variant(sessionNumber), Variant::fromOleStr(userType), Variant::fromOleStr(userName)});
}

bool LoginAnswer::fromArgs(const Variant &args, LoginAnswer &answer)
{
    if (!args.isArray() || args.arrayLength() < kLeastElements)
        return false;
    // Read into a local first, so that a conversion that raises leaves the caller's answer
    // unchanged. The user name is optional and stays empty when the third element is absent.
    LoginAnswer read;
    read.sessionNumber = args.at(0).toInteger();
    read.userType = args.at(1).toString();
    read.userName = args.arrayLength() > 2 ? args.at(2).toString() : QString();
    answer = std::move(read);
    return true;
}

} // namespace com
