// The arguments and the answer of "ProgramLogin", laid out once for the server and every caller that logs in.
#pragma once

// The arguments of "ProgramLogin", written once for the server that reads
// them and every caller that logs in (the process form, its worker thread,
// zelmar-run, zelmar-avisos, the daemon's schedules).

#include "platform/variant/Variant.h"

#include <QString>

#include <cstdint>

namespace com {

// The code of the contract-expiry process: the program a session logs in
// for, and the program of its log and progress rows.
inline const QString kProgramCode = QStringLiteral("VIrAradu");

// The call's three arguments, in this order: [0] the login array (below;
// it comes back without its password), [1] out: the answer (LoginAnswer),
// [2] out: the error text, a COM wide string (varOleStr): empty when the
// login passed, the refusal otherwise.
//
// The login array: a 0-based variant array of nine elements, every one a
// COM wide string (varOleStr) but [4]: [0] connection alias, [1] user
// code, [2] password, [3] user type, [4] company (varInteger), [5] program
// code, [6] the client's network address, [7] protocol, [8] the constant
// "N".
struct LoginRequest
{
    QString alias{};
    QString userCode{};
    QString password{}; // never logged; the server blanks it in the array it hands back
    QString userType{};
    std::int32_t company = 0;
    QString programCode = kProgramCode;
    QString address{};
    QString protocol{};

    static constexpr int kElements = 9;
    static constexpr int kPasswordElement = 2;

    bool operator==(const LoginRequest &) const = default;

    variant::Variant toArgs() const;
    // The call's three arguments with this array first.
    variant::VariantArray callArgs() const;

    // False, with `request` untouched, when `args` is not an array of nine
    // whose alias, user, password and program are texts and whose company
    // is a number that fits 32 bits. The user type, address and protocol
    // read as empty when they are no texts.
    static bool fromArgs(const variant::Variant &args, LoginRequest &request);

    // The call's error text ([2]); empty when there is none.
    static QString errorText(const variant::VariantArray &callArgs);
    // A refusal written into the call's arguments, as the server does.
    static void refuse(variant::VariantArray &callArgs, const QString &why);
};

// The answer of an accepted login, the call's argument [1]: a 0-based
// variant array of [0] the session number (varInteger), [1] the user type
// and [2] the user name (both varOleStr).
struct LoginAnswer
{
    std::int32_t sessionNumber = 0;
    QString userType{};
    QString userName{};

    static constexpr int kElements = 3;

    bool operator==(const LoginAnswer &) const = default;
    // The fewest elements a caller can use: the session number and the user type.
    static constexpr int kLeastElements = 2;

    variant::Variant toArgs() const;
    // False, with `answer` untouched, when `args` is not an array of at
    // least kLeastElements; a missing user name reads as empty. Elements
    // that do not convert raise variant's EVariantTypeCastError.
    static bool fromArgs(const variant::Variant &args, LoginAnswer &answer);
};

} // namespace com
