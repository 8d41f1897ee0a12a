// Variant comparison: equality and order across numbers, texts, dates, booleans, Empty and Null.
#include "Variant.h"
#include "Variant_p.h"

#include "../rtl/Exceptions.h"

using namespace Qt::StringLiterals;

namespace variant {

// Ranks two variants as Less, Equal, Greater or Unordered; operators == and < each test that
// result for one outcome. The checks run from special to general: Null, arrays, Empty, texts,
// booleans, whole numbers, currency, and then doubles for the rest. Their order matters, because
// later steps read union members and call conversions that suit only the types still left.
VariantOps::Order VariantOps::compare(const Variant &a, const Variant &b)
{
    // Null first: it orders even against arrays, and above Empty.
    if (a.isNull() || b.isNull()) {
        if (a.isNull() && b.isNull())
            return Order::Equal;
        if (a.isNull())
            return b.isEmpty() ? Order::Greater : Order::Less;
        return a.isEmpty() ? Order::Less : Order::Greater;
    }
    // Stands before the Empty test, so Empty against an array raises too.
    if (a.isArray() || b.isArray())
        throw rtl::EVariantTypeCastError(
            u"Invalid variant operation (%1, %2)"_s.arg(Variant::typeName(a.vType()), Variant::typeName(b.vType())));
    if (a.isEmpty() || b.isEmpty()) {
        if (a.isEmpty() && b.isEmpty())
            return Order::Equal;
        return a.isEmpty() ? Order::Less : Order::Greater;
    }

    const auto order = [](auto x, auto y) {
        if (x < y)
            return Order::Less;
        if (y < x)
            return Order::Greater;
        // NaN is neither less than, greater than nor equal to a number, which makes both == and <
        // false.
        return x == y ? Order::Equal : Order::Unordered;
    };

    const bool aText = a.isString();
    const bool bText = b.isString();
    if (aText && bText) {
        const int c = QString::compare(a.m_string, b.m_string, Qt::CaseSensitive);
        return c < 0 ? Order::Less : (c > 0 ? Order::Greater : Order::Equal);
    }
    if (aText || bText) {
        const Variant &text = aText ? a : b;
        const Variant &other = aText ? b : a;
        Order o = Order::Equal;
        if (other.m_type == varBoolean) {
            // Case counts here, unlike in toBoolean: "true" against True is Greater, since 't'
            // sorts after 'T'.
            const int c = QString::compare(text.m_string, toText(other, varUString), Qt::CaseSensitive);
            o = c < 0 ? Order::Less : (c > 0 ? Order::Greater : Order::Equal);
        } else if (other.m_type == varDate) {
            o = order(toDateValue(text, varDate), other.m_value.d);
        } else {
            o = order(static_cast<double>(toFloat(text, varDouble)), static_cast<double>(toFloat(other, varDouble)));
        }
        // o ranks the text against the other value, so it is turned round when the text is b. For
        // 5 against "7" the text ranks Greater, and the result becomes Less.
        if (!aText && o != Order::Equal && o != Order::Unordered)
            o = o == Order::Less ? Order::Greater : Order::Less;
        return o;
    }
    if (a.m_type == varBoolean && b.m_type == varBoolean)
        return order(a.m_value.b, b.m_value.b);
    // Whole numbers stay out of floating point, where 9007199254740993 and 9007199254740992 would
    // become the same double.
    if (isOrdinal(a) && isOrdinal(b)) {
        const int c = compareWholes(ordinalValue(a), ordinalValue(b));
        return c < 0 ? Order::Less : (c > 0 ? Order::Greater : Order::Equal);
    }
    if (a.m_type == varCurrency && b.m_type == varCurrency)
        return order(a.m_value.i, b.m_value.i);
    // Mixed numbers and dates meet as doubles, as on the runtime.
    return order(static_cast<double>(toFloat(a, varDouble)), static_cast<double>(toFloat(b, varDouble)));
}

bool operator==(const Variant &a, const Variant &b)
{
    return VariantOps::compare(a, b) == VariantOps::Order::Equal;
}

bool operator<(const Variant &a, const Variant &b)
{
    return VariantOps::compare(a, b) == VariantOps::Order::Less;
}

} // namespace variant
