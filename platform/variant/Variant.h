// Variant and OleVariant: Empty, Null, COM type codes, 0-based arrays, the platform's conversions and comparisons.
#pragma once

#include "../rtl/DateTime.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace variant {

// COM variant type codes.
enum VarType : std::uint16_t {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varSmallint = 0x0002, // signed 16-bit
    varInteger = 0x0003,  // signed 32-bit
    varSingle = 0x0004,
    varDouble = 0x0005,
    varCurrency = 0x0006, // fixed point, 4 decimals
    varDate = 0x0007,     // TDateTime
    varOleStr = 0x0008,   // COM wide string
    varDispatch = 0x0009,
    varError = 0x000A,
    varBoolean = 0x000B,
    varVariant = 0x000C,
    varUnknown = 0x000D,
    varDecimal = 0x000E,
    varShortInt = 0x0010, // signed 8-bit
    varByte = 0x0011,     // unsigned 8-bit
    varWord = 0x0012,     // unsigned 16-bit
    varLongWord = 0x0013, // unsigned 32-bit
    varInt64 = 0x0014,
    varUInt64 = 0x0015,
    varStrArg = 0x0048,
    varUStrArg = 0x004A,
    varString = 0x0100,  // the platform's 8-bit string
    varUString = 0x0102, // the platform's UTF-16 string
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
    varByRef = 0x4000,
};

class Variant;
using VariantArray = std::vector<Variant>;

// The platform's Variant: Empty (never assigned), Null (no value in the
// database sense), numbers, dates, texts, booleans and 0-based
// one-dimensional arrays of variants. Copies are values: changing a copy of
// an array leaves the original alone.
//
// Conversions (toInteger, toDouble, ...) follow the platform:
//   - Empty converts to 0, 0.0, "", false and date 0; Null converts to
//     nothing and raises EVariantTypeCastError;
//   - a text converts to an integer type by the runtime's StrToInt64 (a strict
//     integer: "12.7" is none), to a floating-point type by StrToFloat after
//     dropping the thousands separators ("1,234" is 1234), to a date by
//     StrToDateTime and to a boolean as "True"/"False" (any case) or a number
//     other than 0, all under the current regional settings; it raises
//     EVariantTypeCastError when it is none ("Could not convert variant of
//     type (UnicodeString) into type (Double)");
//   - floating point converts to an integer by rounding half to even;
//     a result outside the target range raises EVariantTypeCastError
//     ("Overflow while converting variant of type (Double) into type
//     (Smallint)"), and so does a number outside 01/01/0001..31/12/9999 taken
//     as a date;
//   - booleans are -1 (true) and 0 as numbers, "True"/"False" as text;
//   - numbers become text by FloatToStr, dates by DateTimeToStr;
//   - an array converts to nothing but an array (and Empty or Null by asType).
class Variant
{
public:
    Variant() noexcept; // Empty
    Variant(const Variant &other);
    Variant(Variant &&other) noexcept;
    Variant &operator=(const Variant &other);
    Variant &operator=(Variant &&other) noexcept;
    ~Variant();

    Variant(bool value);
    Variant(std::int16_t value);   // varSmallint
    Variant(std::int32_t value);   // varInteger
    Variant(std::int64_t value);   // varInt64
    Variant(std::int8_t value);    // varShortInt
    Variant(std::uint8_t value);   // varByte
    Variant(std::uint16_t value);  // varWord
    Variant(std::uint32_t value);  // varLongWord
    Variant(std::uint64_t value);  // varUInt64
    Variant(float value);          // varSingle
    Variant(double value);         // varDouble
    Variant(const QString &value); // varUString
    Variant(const char16_t *value);
    Variant(VariantArray elements); // varArray | varVariant

    static Variant Null();
    static Variant fromDate(rtl::TDateTime value); // varDate
    static Variant fromCurrency(double value);     // varCurrency, 4 decimals
    // varCurrency of a count of 1/10000, exactly (what crosses the wire).
    static Variant fromCurrencyUnits(std::int64_t units);
    static Variant fromOleStr(const QString &value); // varOleStr
    // An array of count Empty elements (VarArrayCreate([0, count - 1], varVariant)).
    static Variant createArray(int count);

    // The full type code; for arrays varArray | varVariant.
    std::uint16_t vType() const noexcept;

    bool isEmpty() const noexcept;
    bool isNull() const noexcept;
    // Empty or Null: the two forms of "no value".
    bool isEmptyOrNull() const noexcept;
    bool isArray() const noexcept;
    bool isNumeric() const noexcept; // ordinal or floating-point type
    bool isString() const noexcept;  // varOleStr, varString, varUString, varStrArg, varUStrArg

    // Conversions; see the class comment for the rules and errors.
    std::int16_t toSmallint() const;
    std::int32_t toInteger() const;
    std::int64_t toInt64() const;
    double toDouble() const;
    long double toExtended() const;
    rtl::TDateTime toDate() const;
    QString toString() const;
    bool toBoolean() const;
    // The count of 1/10000 a currency holds; other values as VarAsType to
    // currency scales them (EVariantTypeCastError when out of range).
    std::int64_t toCurrencyUnits() const;

    // VarAsType: the same value under another type code (varDouble, varDate,
    // varOleStr, ...). varNull gives Null from anything, varEmpty gives Empty
    // from anything but Null. Raises EVariantTypeCastError when impossible.
    Variant asType(std::uint16_t type) const;

    // Array access, 0-based. Raises EIndexOutOfRange ("Variant or safe array
    // index out of bounds") outside 0..arrayHighBound(),
    // EVariantTypeCastError when this is no array.
    int arrayLength() const;
    int arrayHighBound() const; // arrayLength() - 1
    const Variant &at(int index) const;
    Variant &operator[](int index);
    const VariantArray &elements() const;

    // The platform's comparison: numbers of any type compare as numbers
    // (booleans as -1 and 0), texts as texts (exact, by UTF-16 unit), a text
    // against a number by converting the text to a number, against a date to
    // a date, against a boolean by comparing with "True"/"False"; two
    // booleans order False < True. Empty equals only Empty and is less than
    // everything else; Null equals only Null and is less than everything but
    // Empty (Empty < Null < 0, "", False). Comparing arrays, or a text that
    // does not convert, raises EVariantTypeCastError.
    friend bool operator==(const Variant &a, const Variant &b);
    friend bool operator!=(const Variant &a, const Variant &b) { return !(a == b); }
    friend bool operator<(const Variant &a, const Variant &b);
    friend bool operator>(const Variant &a, const Variant &b) { return b < a; }
    friend bool operator<=(const Variant &a, const Variant &b) { return !(b < a); }
    friend bool operator>=(const Variant &a, const Variant &b) { return !(a < b); }

    // The type's name as the platform writes it in messages ("Integer",
    // "UnicodeString", "Null", "Array of Variant", "Ref to Integer"; an
    // unknown code as "$0048").
    static QString typeName(std::uint16_t type);

    // For storage that keeps values by type (a dataset's columns): the 8
    // bytes behind a number, boolean (1 or 0), currency (its 1/10000) or
    // date, and the value made again from them and its type code; and the
    // text of a string type without a copy (empty for other types).
    std::uint64_t bits() const noexcept;
    static Variant fromBits(std::uint16_t type, std::uint64_t bits) noexcept;
    const QString &text() const noexcept { return m_string; }
    // A string type's value from its text.
    static Variant fromText(std::uint16_t type, QString text) noexcept;

private:
    friend struct VariantOps;

    // An ordinal of the given type code but varUInt64, its value widened.
    Variant(std::uint16_t type, std::int64_t ordinal) noexcept;

    std::uint16_t m_type;
    union {
        std::int64_t i;  // ordinals but varUInt64; currency in 1/10000
        std::uint64_t u; // varUInt64
        double d;        // varSingle (widened), varDouble, varDate
        bool b;
    } m_value;
    QString m_string;                      // texts (implicitly shared)
    std::shared_ptr<VariantArray> m_array; // arrays, copied on write
};

// The Variant as it crosses to the application server: COM-compatible
// contents only. Texts of any string type become varOleStr and arrays are
// converted element by element; everything else is kept.
class OleVariant : public Variant
{
public:
    OleVariant() noexcept = default;
    OleVariant(const Variant &value); // NOLINT: implicit as on the platform
    OleVariant &operator=(const Variant &value);
};

// VarArrayOf: an array of the given elements.
Variant VarArrayOf(VariantArray elements);

} // namespace variant
