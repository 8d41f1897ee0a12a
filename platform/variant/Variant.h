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
    varSmallint = 0x0002,  // signed 16-bit
    varInteger = 0x0003,   // signed 32-bit
    varSingle = 0x0004,
    varDouble = 0x0005,
    varCurrency = 0x0006,  // fixed point, 4 decimals
    varDate = 0x0007,      // TDateTime
    varOleStr = 0x0008,    // COM wide string
    varDispatch = 0x0009,
    varError = 0x000A,
    varBoolean = 0x000B,
    varVariant = 0x000C,
    varUnknown = 0x000D,
    varDecimal = 0x000E,
    varShortInt = 0x0010,  // signed 8-bit
    varByte = 0x0011,      // unsigned 8-bit
    varWord = 0x0012,      // unsigned 16-bit
    varLongWord = 0x0013,  // unsigned 32-bit
    varInt64 = 0x0014,
    varUInt64 = 0x0015,
    varStrArg = 0x0048,
    varUStrArg = 0x004A,
    varString = 0x0100,    // the platform's 8-bit string
    varUString = 0x0102,   // the platform's UTF-16 string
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
//   - a text converts to a number or date by the runtime's StrToFloat /
//     StrToDateTime under the current regional settings, and raises
//     EVariantTypeCastError when it is none ("Could not convert variant of
//     type (UnicodeString) into type (Double)");
//   - floating point converts to an integer by rounding half to even;
//     a result outside the target range raises EVariantTypeCastError;
//   - booleans are -1 (true) and 0 as numbers, "True"/"False" as text;
//   - an array converts to nothing but an array.
class Variant
{
public:
    Variant() noexcept;  // Empty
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
    static Variant fromDate(rtl::TDateTime value);        // varDate
    static Variant fromCurrency(double value);             // varCurrency, 4 decimals
    static Variant fromOleStr(const QString &value);       // varOleStr
    // An array of count Empty elements (VarArrayCreate([0, count - 1], varVariant)).
    static Variant createArray(int count);

    // The full type code; for arrays varArray | varVariant.
    std::uint16_t vType() const noexcept;

    bool isEmpty() const noexcept;
    bool isNull() const noexcept;
    // Empty or Null: the two forms of "no value".
    bool isEmptyOrNull() const noexcept;
    bool isArray() const noexcept;
    bool isNumeric() const noexcept;  // ordinal or floating-point type
    bool isString() const noexcept;   // varOleStr, varString, varUString, varStrArg, varUStrArg

    // Conversions; see the class comment for the rules and errors.
    std::int16_t toSmallint() const;
    std::int32_t toInteger() const;
    std::int64_t toInt64() const;
    double toDouble() const;
    long double toExtended() const;
    rtl::TDateTime toDate() const;
    QString toString() const;
    bool toBoolean() const;

    // VarAsType: the same value under another type code (varDouble, varDate,
    // varOleStr, ...). Raises EVariantTypeCastError when impossible.
    Variant asType(std::uint16_t type) const;

    // Array access, 0-based. Raises EIndexOutOfRange outside
    // 0..arrayHighBound(), EVariantTypeCastError when this is no array.
    int arrayLength() const;
    int arrayHighBound() const;  // arrayLength() - 1
    const Variant &at(int index) const;
    Variant &operator[](int index);
    const VariantArray &elements() const;

    // The platform's comparison: numbers compare as numbers, texts as texts
    // (exact, by UTF-16 unit), a text against a number by converting the text
    // to a number; Empty is 0 or "" against a value, Null equals only Null
    // and is less than everything else. Comparing arrays, or values that
    // cannot be brought to one type, raises EVariantTypeCastError.
    friend bool operator==(const Variant &a, const Variant &b);
    friend bool operator!=(const Variant &a, const Variant &b) { return !(a == b); }
    friend bool operator<(const Variant &a, const Variant &b);
    friend bool operator>(const Variant &a, const Variant &b) { return b < a; }
    friend bool operator<=(const Variant &a, const Variant &b) { return !(b < a); }
    friend bool operator>=(const Variant &a, const Variant &b) { return !(a < b); }

    // The type's name as the platform writes it in messages ("Integer",
    // "UnicodeString", "Null", ...).
    static QString typeName(std::uint16_t type);

private:
    std::uint16_t m_type;
    union {
        std::int64_t i;
        std::uint64_t u;
        double d;
        bool b;
    } m_value;
    std::shared_ptr<QString> m_string;              // texts, shared while unchanged
    std::shared_ptr<VariantArray> m_array;          // arrays, copied on write
};

// The Variant as it crosses to the application server: COM-compatible
// contents only. Texts of any string type become varOleStr and arrays are
// converted element by element; everything else is kept.
class OleVariant : public Variant
{
public:
    OleVariant() noexcept = default;
    OleVariant(const Variant &value);  // NOLINT: implicit as on the platform
    OleVariant &operator=(const Variant &value);
};

// VarArrayOf: an array of the given elements.
Variant VarArrayOf(VariantArray elements);

} // namespace variant
