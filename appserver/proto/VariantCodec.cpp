// Variants to protobuf values and back, type code by type code, with ranges, currency and nesting checked.
#include "VariantCodec.h"

#include <QStringView>

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>

using namespace Qt::StringLiterals;

namespace appserver::proto {

namespace {

using variant::Variant;

// The array flag and the element type share one code, so this value matches arrays whose elements
// are variants. An array code with another element type falls to the default branch of decode and
// is refused.
constexpr std::uint16_t kArrayOfVariant = variant::varArray | variant::varVariant;
constexpr long double kCurrencyScale = 10000.0L;

// Being noreturn, it can end functions such as decode and currencyFromUnits without a return value
// after it.
[[noreturn]] void malformed(const QString &what)
{
    throw EMalformedValue(u"Valor mal formado: "_s + what);
}

// Keeps the low 16 bits of the code, so a larger number has to be refused before its name is asked
// for; decode does that at its end.
QString typeText(std::uint32_t type)
{
    return Variant::typeName(static_cast<std::uint16_t>(type));
}

// Both text kinds read the same in a message, since either may carry a text.
QString kindText(pb::Value::KindCase kind)
{
    switch (kind) {
    case pb::Value::kInteger:
        return u"un entero"_s;
    case pb::Value::kUnsignedInteger:
        return u"un entero sin signo"_s;
    case pb::Value::kReal:
        return u"un número real"_s;
    case pb::Value::kText:
    case pb::Value::kTextUtf16:
        return u"un texto"_s;
    case pb::Value::kBoolean:
        return u"un booleano"_s;
    case pb::Value::kArray:
        return u"un arreglo"_s;
    case pb::Value::KIND_NOT_SET:
        break;
    }
    return u"ningún valor"_s;
}

// Has to run before a field is read: protobuf returns the default of a field that is not the one
// set, so a text sent under an integer type would otherwise decode as 0.
void expectKind(const pb::Value &value, pb::Value::KindCase kind)
{
    if (value.kind_case() != kind)
        malformed(u"el tipo %1 lleva %2, no %3"_s.arg(typeText(value.var_type()), kindText(kind),
                                                      kindText(value.kind_case())));
}

// Compares in 64 bits before narrowing, so 300 under varByte is refused (300 > 255) instead of
// wrapping to 44. T must fit in int64_t: with uint64_t the upper bound would convert to -1 and no
// number would pass, which is why decode reads varUInt64 separately.
template<typename T>
T checkedInteger(const pb::Value &value)
{
    expectKind(value, pb::Value::kInteger);
    const std::int64_t n = value.integer();
    if (n < std::int64_t(std::numeric_limits<T>::min()) || n > std::int64_t(std::numeric_limits<T>::max()))
        malformed(u"el entero está fuera del rango de %1"_s.arg(typeText(value.var_type())));
    return static_cast<T>(n);
}

// The Variant keeps a currency as whole 1/10000 units but shows it only as
// units / 10000 in extended precision; that quotient is exact enough to tell
// the units apart, so the neighbours of its rounded product hold them.
std::int64_t currencyUnits(const Variant &value)
{
    const long double shown = value.toExtended();
    const long double product = std::nearbyint(shown * kCurrencyScale);
    constexpr long double kLimit = 9223372036854775807.0L;
    // Converting a floating value beyond the range of int64_t is undefined, so a product at or
    // past either end is clamped before the cast.
    const std::int64_t guess = product >= kLimit ? std::numeric_limits<std::int64_t>::max()
        : product <= -kLimit                     ? std::numeric_limits<std::int64_t>::min()
                                                 : static_cast<std::int64_t>(product);
    // Tries the rounded product first and then its neighbours, nearest first, taking the one whose
    // quotient equals what the Variant shows. For 1.2345 the product is 12345, and 12345 / 10000
    // matches at step 0.
    for (const std::int64_t step : {0, -1, 1, -2, 2}) {
        // The bound is tested before adding because signed overflow is undefined. With guess at
        // the maximum, steps 1 and 2 are skipped while -1 and -2 are still tried.
        if ((step < 0 && guess < std::numeric_limits<std::int64_t>::min() - step)
            || (step > 0 && guess > std::numeric_limits<std::int64_t>::max() - step))
            continue;
        const std::int64_t units = guess + step;
        if (static_cast<long double>(units) / kCurrencyScale == shown)
            return units;
    }
    // Reached when no neighbour reproduces the quotient; the rounded product is then the answer.
    return guess;
}

// A currency is only made from a double that the runtime scales by 10000 in
// double precision: the double nearest units / 10000 or one of its
// neighbours lands on the units.
Variant currencyFromUnits(std::int64_t units)
{
    double candidate = static_cast<double>(static_cast<long double>(units) / kCurrencyScale);
    double below = candidate;
    double above = candidate;
    // The first pass tries the candidate itself, as below and above start equal; the three later
    // passes each move one double further out on both sides, so at most seven different doubles
    // are tried.
    for (int i = 0; i < 4; ++i) {
        for (const double d : {below, above}) {
            try {
                const Variant v = Variant::fromCurrency(d);
                // Reads the result back with the function that encodeVariant uses, so a currency
                // accepted here encodes to the same units again.
                if (currencyUnits(v) == units)
                    return v;
            } catch (const rtl::Exception &) {
                // Beyond the currency's range on this side; the other may fit.
            }
        }
        below = std::nextafter(below, -HUGE_VAL);
        above = std::nextafter(above, HUGE_VAL);
    }
    malformed(u"el importe no cabe en Currency"_s);
}

// Chooses between two fields of the message: UTF-8 text when the string is well formed, otherwise
// raw units. decodeText tells them apart by the kind that is set, so an empty text still arrives
// as a text.
void encodeText(const QString &text, pb::Value *out)
{
    if (QStringView(text).isValidUtf16()) {
        out->set_text(text.toStdString());
        return;
    }
    // A lone surrogate has no UTF-8 form: the units travel as they are.
    std::string units;
    units.reserve(std::size_t(text.size()) * 2);
    for (const QChar c : text) {
        // Low byte first, whatever the byte order of the machine: the unit D800 travels as 00 D8.
        // decodeText joins the pairs in the same order.
        units.push_back(static_cast<char>(c.unicode() & 0xFF));
        units.push_back(static_cast<char>(c.unicode() >> 8));
    }
    out->set_text_utf16(std::move(units));
}

QString decodeText(const pb::Value &value)
{
    if (value.kind_case() == pb::Value::kText)
        return QString::fromStdString(value.text());
    expectKind(value, pb::Value::kTextUtf16);
    const std::string &units = value.text_utf16();
    // Two bytes make a unit, so an odd length would leave half a unit over; the division below
    // would drop it silently.
    if (units.size() % 2 != 0)
        malformed(u"un texto UTF-16 de longitud impar"_s);
    QString text(qsizetype(units.size() / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i < units.size() / 2; ++i) {
        // The bytes go through unsigned char because a plain char may be signed: D8 would extend
        // to a negative number and spoil the combined unit.
        const auto low = static_cast<unsigned char>(units[2 * i]);
        const auto high = static_cast<unsigned char>(units[2 * i + 1]);
        text[qsizetype(i)] = QChar(static_cast<char16_t>(low | (high << 8)));
    }
    return text;
}

// How many values one request may still carry.
struct Budget
{
    int left = kMaxValues;

    void take()
    {
        // Counts down before testing, so exactly kMaxValues values pass and the next one raises.
        if (--left < 0)
            malformed(u"más de %1 valores en una sola llamada"_s.arg(kMaxValues));
    }
};

// Spends one value of the budget, then lets the type code decide which kind must be set and how it
// converts. An array calls back here for each element with the same budget, so [1, [2, 3]] costs
// five: two arrays and three numbers.
Variant decode(const pb::Value &value, int depth, Budget &budget)
{
    budget.take();
    const std::uint32_t type = value.var_type();
    switch (type) {
    case variant::varEmpty:
    case variant::varNull:
        // Empty and Null are told apart by the type code alone, so a value that comes with either
        // is a contradiction and is refused.
        expectKind(value, pb::Value::KIND_NOT_SET);
        return type == variant::varEmpty ? Variant() : Variant::Null();
    case variant::varSmallint:
        return Variant(checkedInteger<std::int16_t>(value));
    case variant::varInteger:
        return Variant(checkedInteger<std::int32_t>(value));
    case variant::varShortInt:
        return Variant(checkedInteger<std::int8_t>(value));
    case variant::varByte:
        return Variant(checkedInteger<std::uint8_t>(value));
    case variant::varWord:
        return Variant(checkedInteger<std::uint16_t>(value));
    case variant::varLongWord:
        return Variant(checkedInteger<std::uint32_t>(value));
    case variant::varInt64:
        return Variant(checkedInteger<std::int64_t>(value));
    case variant::varUInt64:
        expectKind(value, pb::Value::kUnsignedInteger);
        return Variant(std::uint64_t(value.unsigned_integer()));
    case variant::varCurrency:
        expectKind(value, pb::Value::kInteger);
        return currencyFromUnits(value.integer());
    case variant::varSingle: {
        expectKind(value, pb::Value::kReal);
        const double d = value.real();
        // Converting a finite double beyond the range of float is undefined, hence the test before
        // the cast. Infinities and NaN do have a float form and pass.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
            malformed(u"el número está fuera del rango de Single"_s);
        return Variant(static_cast<float>(d));
    }
    case variant::varDouble:
        expectKind(value, pb::Value::kReal);
        return Variant(value.real());
    case variant::varDate:
        expectKind(value, pb::Value::kReal);
        return Variant::fromDate(value.real());
    case variant::varBoolean:
        expectKind(value, pb::Value::kBoolean);
        return Variant(value.boolean());
    case variant::varOleStr:
        return Variant::fromOleStr(decodeText(value));
    case variant::varString:
    case variant::varStrArg:
        // The text is first made into a Variant and then converted, so that the result has the
        // type varString and not that of a Unicode string.
        return Variant(decodeText(value)).asType(variant::varString);
    case variant::varUString:
    case variant::varUStrArg:
        return Variant(decodeText(value));
    case kArrayOfVariant: {
        expectKind(value, pb::Value::kArray);
        // The outermost array is at depth 0, so 32 nested levels pass and an array at depth 32,
        // the 33rd level, is refused before its elements are visited.
        if (depth >= kMaxArrayDepth)
            malformed(u"arreglos anidados en más de %1 niveles"_s.arg(kMaxArrayDepth));
        variant::VariantArray items;
        items.reserve(std::size_t(value.array().items_size()));
        for (const pb::Value &item : value.array().items())
            items.push_back(decode(item, depth + 1, budget));
        return Variant(std::move(items));
    }
    default:
        break;
    }
    // Tested before typeText, which would cut 65539 down to 3 and name an unrelated type in the
    // message.
    if (type > 0xFFFF)
        malformed(u"el código de tipo %1 no existe"_s.arg(type));
    malformed(u"el tipo %1 no se admite"_s.arg(typeText(type)));
}

} // namespace

void encodeVariant(const Variant &value, pb::Value *out)
{
    const std::uint16_t type = value.vType();
    // Clearing first lets a message be reused: a value left from before would otherwise stay set
    // under Empty or Null, and decode would refuse it.
    out->Clear();
    out->set_var_type(type);
    switch (type) {
    case variant::varEmpty:
    case variant::varNull:
        return;
    case variant::varSmallint:
    case variant::varInteger:
    case variant::varShortInt:
    case variant::varByte:
    case variant::varWord:
    case variant::varLongWord:
    case variant::varInt64:
        out->set_integer(value.toInt64());
        return;
    case variant::varUInt64:
        // Extended precision holds every 64-bit integer exactly.
        out->set_unsigned_integer(static_cast<std::uint64_t>(value.toExtended()));
        return;
    case variant::varCurrency:
        out->set_integer(currencyUnits(value));
        return;
    // A float widens to double without loss, so the cast back in decode yields the same single.
    case variant::varSingle:
    case variant::varDouble:
        out->set_real(value.toDouble());
        return;
    case variant::varDate:
        out->set_real(value.toDate());
        return;
    case variant::varBoolean:
        out->set_boolean(value.toBoolean());
        return;
    default:
        break;
    }
    if (value.isString()) {
        encodeText(value.toString(), out);
        return;
    }
    if (value.isArray()) {
        // Asking for the mutable array sets the kind even when there are no elements; without it
        // an empty array would arrive with no kind and be refused.
        pb::ValueArray *array = out->mutable_array();
        array->mutable_items()->Reserve(value.arrayLength());
        for (const Variant &item : value.elements())
            encodeVariant(item, array->add_items());
        return;
    }
    throw EMalformedValue(u"Valor mal formado: el tipo %1 no puede enviarse"_s.arg(typeText(type)));
}

pb::Value encodeVariant(const Variant &value)
{
    pb::Value out;
    encodeVariant(value, &out);
    return out;
}

// Starts a fresh budget, so the limit applies to this one value with all its nested elements.
Variant decodeVariant(const pb::Value &value)
{
    Budget budget;
    return decode(value, 0, budget);
}

void encodeArgs(const variant::VariantArray &args, google::protobuf::RepeatedPtrField<pb::Value> *out)
{
    out->Clear();
    out->Reserve(int(args.size()));
    for (const Variant &arg : args)
        encodeVariant(arg, out->Add());
}

variant::VariantArray decodeArgs(const google::protobuf::RepeatedPtrField<pb::Value> &args)
{
    // One budget serves the whole list, so many arguments of moderate size are bounded together
    // and not one by one.
    Budget budget;
    variant::VariantArray result;
    // Capped so that an overlong list does not reserve room for elements that the budget will
    // refuse anyway.
    result.reserve(std::size_t(std::min(args.size(), kMaxValues)));
    for (const pb::Value &arg : args)
        result.push_back(decode(arg, 0, budget));
    return result;
}

void encodeParams(const data::TParams &params, google::protobuf::RepeatedPtrField<pb::Param> *out)
{
    out->Clear();
    out->Reserve(params.Count());
    for (int i = 0; i < params.Count(); ++i) {
        const data::TParam &param = params[i];
        pb::Param *p = out->Add();
        p->set_name(param.Name().toStdString());
        p->set_data_type(param.DataType());
        p->set_param_type(param.ParamType());
        encodeVariant(param.Value(), p->mutable_value());
    }
}

data::TParams decodeParams(const google::protobuf::RepeatedPtrField<pb::Param> &params)
{
    Budget budget;
    data::TParams result;
    for (const pb::Param &p : params) {
        const QString name = QString::fromStdString(p.name());
        // Both numbers are checked before they are cast to their enumerations, and before the
        // parameter is created.
        if (p.data_type() > data::ftSingle)
            throw EMalformedValue(u"Parámetro mal formado: tipo de dato %1 desconocido"_s.arg(p.data_type()));
        if (p.param_type() > data::ptResult)
            throw EMalformedValue(u"Parámetro mal formado: dirección %1 desconocida"_s.arg(p.param_type()));
        const auto dataType = static_cast<data::TFieldType>(p.data_type());
        data::TParam &param = result.CreateParam(dataType, name, static_cast<data::TParamType>(p.param_type()));
        // A missing value is Empty, as an unassigned parameter is.
        if (p.has_value())
            param.setValue(decode(p.value(), 0, budget));
        else
            budget.take();
        // Set again after the value, so the declared type stands whatever type the assignment
        // left.
        param.setDataType(dataType);
    }
    return result;
}

} // namespace appserver::proto
