// ReConsultar: a client dataset reopened with new parameter values only when they changed.
#include "../UGnLibre.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace Qt::StringLiterals;
using data::TParam;
using data::TParams;
using variant::Variant;

namespace {

// True only when every value is given and equals the parameter it would
// set; an empty list never counts as unchanged.
bool ParametrosIguales(const TParams &params, const variant::VariantArray &values)
{
    if (values.empty())
        return false;
    // Only the positions that the list covers are compared. With three parameters and two matching
    // values the result is still true, whatever the third parameter holds.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].isEmptyOrNull())
            return false;
        const Variant &current = params.Items(static_cast<int>(i)).Value();
        try {
            if (current != values[i])
                return false;
        } catch (const rtl::EVariantTypeCastError &) {
            // Values that cannot be compared differ; binding them reports
            // the conversion error with the dataset closed.
            return false;
        }
    }
    return true;
}

// Fallback for bind when the parameter's declared type is not one it handles: the variant type of
// the value picks the setter instead.
void bindByValueType(TParam &param, const Variant &value)
{
    // The mask drops the array and by-reference flags, so a by-reference integer takes the same
    // case as a plain one.
    switch (value.vType() & variant::varTypeMask) {
    case variant::varSmallint:
        // Not cut to 16 bits on this path.
        param.setAsSmallInt(static_cast<std::int16_t>(value.toInteger()));
        break;
    case variant::varInteger:
    case variant::varShortInt:
    case variant::varByte:
    case variant::varWord:
    case variant::varLongWord:
    case variant::varUInt64:
        param.setAsInteger(value.toInteger());
        break;
    case variant::varSingle:
    case variant::varDouble:
    case variant::varCurrency:
        param.setAsFloat(value.toDouble());
        break;
    case variant::varDate:
        param.setAsDateTime(value.toDouble());
        break;
    case variant::varOleStr:
    case variant::varStrArg:
    case variant::varUStrArg:
    case variant::varString:
    case variant::varUString:
        param.setAsString(value.toString());
        break;
    default:
        param.setAsVariant(value);
        break;
    }
}

// The declared type of the parameter wins over the type of the value, so the text "12" given to an
// integer parameter goes through toInteger.
void bind(TParam &param, const Variant &value)
{
    using namespace data;
    switch (param.DataType()) {
    case ftString:
        param.setAsString(value.toString());
        break;
    case ftSmallint:
        // The low 16 bits, signed: 40000 becomes -25536.
        param.setAsSmallInt(static_cast<std::int16_t>(static_cast<std::uint16_t>(value.toInteger())));
        break;
    case ftInteger:
    case ftWord:
    case ftLongWord:
    case ftShortint:
    case ftByte:
        param.setAsInteger(value.toInteger());
        break;
    case ftFloat:
    case ftCurrency:
    case ftSingle:
        param.setAsFloat(value.toDouble());
        break;
    case ftDate:
        param.setAsDate(value.toDouble());
        break;
    case ftDateTime:
        param.setAsDateTime(value.toDouble());
        break;
    default:
        bindByValueType(param, value);
        break;
    }
}

} // namespace

void TDtmGnLibre::reConsultar(data::TDataSet &query, TParams &params, variant::VariantArray values, bool force)
{
    // The tests short-circuit: parameters are compared only when the dataset is open and no
    // reopening is forced.
    if (force || !query.Active() || !ParametrosIguales(params, values)) {
        // Closing comes before the first binding. If a conversion or the check below throws, some
        // parameters may already hold new values, but the dataset stays closed, so the next call
        // cannot mistake them for unchanged and skip the reopening.
        query.Close();
        for (std::size_t i = 0; i < values.size(); ++i) {
            // An empty or null value leaves its parameter as it was: {5, Null} sets the first and
            // keeps the second. Such a list never counts as unchanged, so it reopens the dataset
            // on each call.
            if (values[i].isEmptyOrNull())
                continue;
            bind(params.Items(static_cast<int>(i)), values[i]);
        }
        // Checks the whole parameter list, including positions past the end of the values. The
        // message counts from 1, so index 0 is reported as parameter 1.
        for (int k = 0; k < params.Count(); ++k) {
            const TParam &param = params.Items(k);
            if (param.ParamType() == data::ptInput && param.IsNull()) {
                throw rtl::Exception(
                    rtl::Format(u"No se ha asignado el parámetro %d de la consulta %s"_s, {k + 1, query.Name()}));
            }
        }
        query.Open();
    }
    // Runs even when nothing was reopened, so callers find the cursor on the first row either way.
    if (query.Active() && !query.IsEmpty())
        query.First();
}

void TDtmGnLibre::ReConsultar(data::TClientDataSet &pQry, variant::VariantArray pVaParametros)
{
    reConsultar(pQry, pQry.Params(), std::move(pVaParametros), false);
}

void TDtmGnLibre::ReConsultar(data::TADQuery &pQry, variant::VariantArray pVaParametros)
{
    reConsultar(pQry, pQry.Params(), std::move(pVaParametros), false);
}

// Passing true for pBoForzar reruns the query even with identical values, which is how to fetch
// rows that changed in the meantime.
void TDtmGnLibre::ReConsultar(data::TClientDataSet &pQry, variant::VariantArray pVaParametros, bool pBoForzar)
{
    reConsultar(pQry, pQry.Params(), std::move(pVaParametros), pBoForzar);
}

void TDtmGnLibre::ReConsultar(data::TADQuery &pQry, variant::VariantArray pVaParametros, bool pBoForzar)
{
    reConsultar(pQry, pQry.Params(), std::move(pVaParametros), pBoForzar);
}
