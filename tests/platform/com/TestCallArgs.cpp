// The call arrays written out element by element and type by type: login, its answer, DataIn and the counts.
#include "platform/com/LoginRequest.h"
#include "platform/com/RunCounts.h"
#include "platform/com/RunRequest.h"

#include "platform/rtl/DateTime.h"
#include "platform/variant/Variant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using variant::Variant;
using variant::VariantArray;

namespace {

// One element of an array as it must cross the wire.
struct Element
{
    // The type is kept beside the value so that a number of the right size but the wrong variant
    // type is reported as a type error.
    std::uint16_t type;
    Variant value;
};

// Builds the wide COM string type. Variant(text) would give the platform's own string type, which
// the readers accept but the senders must not produce.
Element ole(const QString &text)
{
    return {variant::varOleStr, Variant::fromOleStr(text)};
}

Element integer(std::int32_t value)
{
    return {variant::varInteger, Variant(value)};
}

Element boolean(bool value)
{
    return {variant::varBoolean, Variant(value)};
}

Element date(rtl::TDateTime value)
{
    return {variant::varDate, Variant::fromDate(value)};
}

// `array` with one element replaced.
Variant withElement(Variant array, int index, const Variant &value)
{
    // The array arrives by value, so the change stays in this copy and the caller's good array can
    // serve the next case.
    array[index] = value;
    return array;
}

// The checks on shape are ASSERTs because the loops index both sides by the same position. A
// failure there leaves this helper only, and the calling test goes on.
void expectArray(const Variant &actual, const std::vector<Element> &expected)
{
    ASSERT_EQ(actual.vType(), variant::varArray | variant::varVariant);
    ASSERT_EQ(actual.arrayLength(), static_cast<int>(expected.size()));
    for (int i = 0; i < actual.arrayLength(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual.at(i).vType(), expected[i].type);
        EXPECT_EQ(actual.at(i), expected[i].value);
    }
    // What crosses to the server is the same array: nothing left to convert.
    const variant::OleVariant converted(actual);
    for (int i = 0; i < actual.arrayLength(); ++i)
        EXPECT_EQ(converted.at(i).vType(), expected[i].type) << i;
}

// The logins the callers send: the base form's (no user type yet), the
// worker thread's (the session as the form filled it) and a schedule's.
TEST(LoginRequest, GivesTheArrayOfNineTheCallersSent)
{
    struct Case
    {
        const char *name;
        com::LoginRequest request;
        std::vector<Element> expected;
    };
    // Eight fields become nine elements: the last, N, is a constant that no request sets. Blanks
    // around the user code are kept. The schedule case leaves out password, user type and program,
    // which must come out as two empty texts and VIrAradu. The lowest 16-bit company number,
    // -32768, still travels as a 32-bit Integer.
    const Case cases[] = {
        {"form",
         {u"NOMINA"_s, u" DEMO "_s, u"Clave-1"_s, QString(), 1, u"VIrAradu"_s, u"10.0.0.7"_s, u"DCOM"_s},
         {ole(u"NOMINA"_s), ole(u" DEMO "_s), ole(u"Clave-1"_s), ole(QString()), integer(1), ole(u"VIrAradu"_s),
          ole(u"10.0.0.7"_s), ole(u"DCOM"_s), ole(u"N"_s)}},
        {"worker",
         {u"NOMINA"_s, u"DEMO"_s, u"Clave-1"_s, u"A"_s, -32768, u"VIrAradu"_s, u"127.0.0.1"_s, u"Local"_s},
         {ole(u"NOMINA"_s), ole(u"DEMO"_s), ole(u"Clave-1"_s), ole(u"A"_s), integer(-32768), ole(u"VIrAradu"_s),
          ole(u"127.0.0.1"_s), ole(u"Local"_s), ole(u"N"_s)}},
        {"schedule",
         {.alias = u"NOMINA"_s,
          .userCode = u"DEMO"_s,
          .company = 2,
          .address = u"127.0.0.1"_s,
          .protocol = u"Programador"_s},
         {ole(u"NOMINA"_s), ole(u"DEMO"_s), ole(QString()), ole(QString()), integer(2), ole(u"VIrAradu"_s),
          ole(u"127.0.0.1"_s), ole(u"Programador"_s), ole(u"N"_s)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectArray(c.request.toArgs(), c.expected);

        // The call carries three elements: the login, an empty array, and an empty text that
        // errorText() reads after the call. Their types are checked even while they are empty.
        const VariantArray call = c.request.callArgs();
        ASSERT_EQ(call.size(), 3u);
        expectArray(call[0], c.expected);
        EXPECT_EQ(call[1].vType(), variant::varArray | variant::varVariant);
        EXPECT_EQ(call[1].arrayLength(), 0);
        EXPECT_EQ(call[2].vType(), variant::varOleStr);
        EXPECT_TRUE(call[2].toString().isEmpty());

        // Reading the array back must restore the request in full, so a field added to one
        // direction only shows up here, provided that the comparison covers it.
        com::LoginRequest read;
        ASSERT_TRUE(com::LoginRequest::fromArgs(call[0], read));
        EXPECT_TRUE(read == c.request);
    }
}

TEST(LoginRequest, ReadsWhatTheServerAcceptsAndNothingElse)
{
    const Variant good =
        com::LoginRequest{u"NOMINA"_s, u"DEMO"_s, u"x"_s, u"U"_s, 1, u"VIrAradu"_s, u"127.0.0.1"_s, u"COM"_s}.toArgs();
    // The lambda refers to good and withElement() copies it, so each case differs from an accepted
    // login in exactly one element.
    const auto with = [&good](int index, const Variant &value) { return withElement(good, index, value); };
    struct Case
    {
        const char *name;
        Variant args;
        bool accepted;
    };
    // The reader is lenient about the kind of string and the kind of number, but not about
    // swapping one for the other: company 3.0 is accepted and company "1" as text is not. A Null
    // is accepted as the user type and refused as the password. The value 1 << 40 is a number, but
    // does not fit the 32-bit company.
    const Case cases[] = {
        {"platform_strings",
         variant::VarArrayOf({Variant(u"NOMINA"_s), Variant(u"DEMO"_s), Variant(u"x"_s), Variant(u"U"_s),
                              Variant(std::int32_t(1)), Variant(u"VIrAradu"_s), Variant(u"127.0.0.1"_s),
                              Variant(u"COM"_s), Variant(u"N"_s)}),
         true},
        {"company_as_double", with(4, Variant(3.0)), true},
        {"company_as_smallint", with(4, Variant(std::int16_t(3))), true},
        {"user_type_null", with(3, Variant::Null()), true},
        {"not_an_array", Variant::fromOleStr(u"DEMO"_s), false},
        {"eight_elements", variant::VarArrayOf(VariantArray(good.elements().begin(), good.elements().end() - 1)),
         false},
        {"ten_elements",
         [&good] {
             // Copies the nine elements and adds one, so the length is the only thing wrong. The
             // eight-element case drops the last one in the same way.
             VariantArray ten = good.elements();
             ten.push_back(Variant::fromOleStr(u"N"_s));
             return variant::VarArrayOf(std::move(ten));
         }(),
         false},
        {"alias_as_number", with(0, Variant(std::int32_t(7))), false},
        {"user_empty", with(1, Variant()), false},
        {"password_null", with(2, Variant::Null()), false},
        {"program_as_number", with(5, Variant(std::int32_t(7))), false},
        {"company_as_text", with(4, Variant::fromOleStr(u"1"_s)), false},
        {"company_beyond_32_bits", with(4, Variant(std::int64_t(1) << 40)), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        com::LoginRequest read;
        // A marker that a refused array must not overwrite. In program_as_number the alias at
        // element 0 is good and the fault comes at element 5, so a reader that stored values as it
        // went would be caught.
        read.alias = u"untouched"_s;
        EXPECT_EQ(com::LoginRequest::fromArgs(c.args, read), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(read.alias, u"untouched"_s);
        }
    }
    com::LoginRequest read;
    // Acceptance alone does not show what was stored, so the two converted values are read again:
    // a Null user type becomes an empty text and 3.0 becomes 3.
    ASSERT_TRUE(com::LoginRequest::fromArgs(with(3, Variant::Null()), read));
    EXPECT_TRUE(read.userType.isEmpty());
    ASSERT_TRUE(com::LoginRequest::fromArgs(with(4, Variant(3.0)), read));
    EXPECT_EQ(read.company, 3);
}

TEST(LoginRequest, ErrorTextAndRefusal)
{
    // A new call reads as having no error. refuse() puts the reason in the third element, and a
    // Null there counts as no error, just as the empty text does.
    VariantArray call = com::LoginRequest().callArgs();
    EXPECT_TRUE(com::LoginRequest::errorText(call).isEmpty());
    com::LoginRequest::refuse(call, u"Usuario o contraseña incorrectos"_s);
    EXPECT_EQ(call[2].vType(), variant::varOleStr);
    EXPECT_EQ(com::LoginRequest::errorText(call), u"Usuario o contraseña incorrectos"_s);
    call[2] = Variant::Null();
    EXPECT_TRUE(com::LoginRequest::errorText(call).isEmpty());
    // A call of another shape is left as it came.
    VariantArray two{Variant(), Variant()};
    // Two elements have no index 2, so refuse() and errorText() must check the size before they
    // touch it.
    com::LoginRequest::refuse(two, u"no"_s);
    EXPECT_TRUE(two[1].isEmpty());
    EXPECT_TRUE(com::LoginRequest::errorText(two).isEmpty());
}

TEST(LoginAnswer, GivesAndReadsTheSessionTheServerAnswers)
{
    const com::LoginAnswer answer{4711, u"A"_s, u"Usuario de demostración"_s};
    expectArray(answer.toArgs(), {integer(4711), ole(u"A"_s), ole(u"Usuario de demostración"_s)});

    struct Case
    {
        const char *name;
        Variant args;
        bool accepted;
        std::int32_t session;
        QString type;
        QString name_;
    };
    // Session and user type are required and the name is optional, so two elements are enough and
    // one is not.
    const Case cases[] = {
        {"three", answer.toArgs(), true, 4711, u"A"_s, u"Usuario de demostración"_s},
        {"without_name", variant::VarArrayOf({Variant(std::int32_t(9)), Variant::fromOleStr(u"U"_s)}), true, 9, u"U"_s,
         QString()},
        {"session_only", variant::VarArrayOf({Variant(std::int32_t(9))}), false, 0, QString(), QString()},
        {"empty_array", Variant::createArray(0), false, 0, QString(), QString()},
        {"not_an_array", Variant(std::int32_t(9)), false, 0, QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        com::LoginAnswer read;
        ASSERT_EQ(com::LoginAnswer::fromArgs(c.args, read), c.accepted);
        // For refused answers the expected values are those of a fresh LoginAnswer. In
        // session_only the array does hold a 9, yet the session must stay 0.
        EXPECT_EQ(read.sessionNumber, c.session);
        EXPECT_EQ(read.userType, c.type);
        EXPECT_EQ(read.userName, c.name_);
    }
}

// The runs the callers start: the form's expiry list, zelmar-run's
// probation list (no statement, no dates), a schedule catching up days.
TEST(RunRequest, GivesTheArrayOfEightTheCallersSent)
{
    const rtl::TDateTime march1 = rtl::EncodeDate(2024, 3, 1);
    const rtl::TDateTime march31 = rtl::EncodeDate(2024, 3, 31);
    struct Case
    {
        const char *name;
        com::RunRequest request;
        std::vector<Element> expected;
    };
    // Element 6 is a byte with the value 1 in every case, although no request field supplies it.
    const Element one{variant::varByte, Variant(std::uint8_t(1))};
    // Dates left out travel as the date value 0, and a missing statement as an empty text, so the
    // array has eight elements whatever was set. The process numbers -1 and 2147483647 check that
    // sign and full 32-bit range survive.
    const Case cases[] = {
        {"expiry",
         {.statement = u"SELECT 1\r\n"_s, .expiry = true, .from = march1, .to = march31, .processNumber = 4711},
         {ole(u"SELECT 1\r\n"_s), boolean(false), boolean(true), date(march1), date(march31), integer(4711), one,
          boolean(false)}},
        {"probation_simulated",
         {.probation = true, .processNumber = -1, .simulate = true},
         {ole(QString()), boolean(true), boolean(false), date(0), date(0), integer(-1), one, boolean(true)}},
        {"probation_catching_up",
         {.probation = true, .from = march1, .to = march31, .processNumber = 2147483647},
         {ole(QString()), boolean(true), boolean(false), date(march1), date(march31), integer(2147483647), one,
          boolean(false)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectArray(c.request.toArgs(), c.expected);

        com::RunRequest read;
        QString why;
        ASSERT_TRUE(com::RunRequest::fromArgs(c.request.toArgs(), read, why)) << why.toStdString();
        EXPECT_TRUE(read == c.request);
    }
}

TEST(RunRequest, SaysWhichElementIsWrong)
{
    const Variant good = com::RunRequest{.expiry = true}.toArgs();
    const auto with = [&good](int index, const Variant &value) { return withElement(good, index, value); };
    struct Case
    {
        const char *name;
        Variant args;
        const char16_t *why; // empty: accepted
    };
    // This reader is stricter than the login's: apart from the statement, which may be either kind
    // of string, each element must have its exact type. A Smallint 1 is refused as the process
    // number, while the login accepts a Smallint company. The message gives the element's index,
    // counted from 0, and the type found.
    const Case cases[] = {
        {"statement_as_platform_string", with(0, Variant(u"SELECT 1"_s)), u""},
        {"not_an_array", Variant(true), u"se esperaba un arreglo de ocho elementos"},
        {"seven", variant::VarArrayOf(VariantArray(good.elements().begin(), good.elements().end() - 1)),
         u"se esperaba un arreglo de ocho elementos"},
        {"statement_null", with(0, Variant::Null()), u"el elemento 0 debe ser un texto"},
        {"probation_as_integer", with(1, Variant(std::int32_t(1))),
         u"el elemento 1 debe ser de tipo booleano y es Integer"},
        {"date_as_double", with(3, Variant(45352.0)), u"el elemento 3 debe ser de tipo fecha y es Double"},
        {"session_as_smallint", with(5, Variant(std::int16_t(1))),
         u"el elemento 5 debe ser de tipo entero de 32 bits y es Smallint"},
        {"one_as_integer", with(6, Variant(std::int32_t(1))), u"el elemento 6 debe ser de tipo byte y es Integer"},
        {"simulate_as_array", with(7, variant::VarArrayOf({Variant(true)})),
         u"el elemento 7 debe ser de tipo booleano y es Array of Variant"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        com::RunRequest read;
        // A marker again: the refused request must keep its 99, including when the bad element is
        // the last one and the process number before it was good.
        read.processNumber = 99;
        QString why;
        const bool accepted = com::RunRequest::fromArgs(c.args, read, why);
        // An empty expected text stands for acceptance, so the result and the message are checked
        // against the same column and cannot disagree.
        EXPECT_EQ(accepted, QString::fromUtf16(c.why).isEmpty());
        EXPECT_EQ(why, QString::fromUtf16(c.why));
        if (!accepted) {
            EXPECT_EQ(read.processNumber, 99);
        }
    }
}

TEST(RunCounts, GivesTheArrayOfEightTheServerSends)
{
    // The last member is a bool but is sent as an Integer 1, not as a Boolean like the flags of
    // the run request.
    const com::RunCounts counts{5, 4, 3, 2, 1, 6, 20, true};
    expectArray(counts.toArgs(),
                {integer(5), integer(4), integer(3), integer(2), integer(1), integer(6), integer(20), integer(1)});
}

} // namespace
