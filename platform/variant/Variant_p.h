// What the Variant units share: the type groups, the conversion errors, exact whole numbers and VariantOps.
#pragma once

#include "Variant.h"

#include <QString>

#include <cstdint>

namespace variant {

namespace detail {

[[noreturn]] void castError(std::uint16_t from, std::uint16_t to);
[[noreturn]] void overflowError(std::uint16_t from, std::uint16_t to);

inline bool isStringType(std::uint16_t type)
{
    return type == varOleStr || type == varString || type == varUString || type == varStrArg || type == varUStrArg;
}

// Ordinals held in m_value.i.
inline bool isSignedOrdinal(std::uint16_t type)
{
    switch (type) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return true;
    default:
        return false;
    }
}

// The range of an integer target type.
struct IntRange
{
    std::int64_t min;
    std::uint64_t max;
};

// An integer of any ordinal type, exactly.
struct Whole
{
    bool negative;
    std::uint64_t magnitude;

    static Whole of(std::int64_t v)
    {
        return v < 0 ? Whole{true, 0 - static_cast<std::uint64_t>(v)} : Whole{false, static_cast<std::uint64_t>(v)};
    }
    static Whole ofUnsigned(std::uint64_t v) { return Whole{false, v}; }

    bool fits(const IntRange &r) const
    {
        if (negative)
            return r.min < 0 && magnitude <= 0 - static_cast<std::uint64_t>(r.min);
        return magnitude <= r.max;
    }
    std::int64_t toSigned() const
    {
        return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    }

    friend int compareWholes(const Whole &a, const Whole &b)
    {
        if (a.negative != b.negative)
            return a.negative ? -1 : 1;
        if (a.magnitude == b.magnitude)
            return 0;
        const bool less = a.magnitude < b.magnitude;
        return (less != a.negative) ? -1 : 1;
    }
};

} // namespace detail

// The conversion and comparison rules, with access to the representation.
struct VariantOps
{
    static detail::Whole toWhole(const Variant &v, std::uint16_t target);
    static long double toFloat(const Variant &v, std::uint16_t target);
    static std::int64_t toCurrencyUnits(const Variant &v);
    static double toDateValue(const Variant &v, std::uint16_t target);
    static QString toText(const Variant &v, std::uint16_t target);
    static bool toBool(const Variant &v, std::uint16_t target);
    static Variant ole(const Variant &v);

    static bool isOrdinal(const Variant &v)
    {
        return detail::isSignedOrdinal(v.m_type) || v.m_type == varUInt64 || v.m_type == varBoolean;
    }
    static detail::Whole ordinalValue(const Variant &v)
    {
        if (v.m_type == varUInt64)
            return detail::Whole::ofUnsigned(v.m_value.u);
        if (v.m_type == varBoolean)
            return detail::Whole::of(v.m_value.b ? -1 : 0);
        return detail::Whole::of(v.m_value.i);
    }

    // NaN on either side is Unordered: neither equal nor less.
    enum class Order { Less, Equal, Greater, Unordered };
    static Order compare(const Variant &a, const Variant &b);
};

} // namespace variant
