// Clearing a run's error log and process register through "EjecutarSQL", repeated only when the call was cut.
#include "../UGnLibre.h"

#include "platform/com/AppServer.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace Qt::StringLiterals;
using variant::Variant;

namespace {

// The server runs these texts only; they are registered with it as they
// stand here.
const QString kBorrarDetalleLog =
    u" DELETE FROM GN_DLOGE  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND "
    u"(UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
    u"UPPER(RTRIM(:PST_COD_PROG))) "_s;
const QString kBorrarCabeceraLog =
    u" DELETE FROM GN_LOGPR  WHERE (COD_EMPR = :PSM_COD_EMPR)    AND (RMT_LOGP = :PIN_RMT_LOGP)    AND "
    u"(UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))    AND (UPPER(RTRIM(COD_PROG)) = "
    u"UPPER(RTRIM(:PST_COD_PROG))) "_s;
const QString kBorrarRegistroProc =
    u" DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND        (RMT_IPRO = :PIN_RMT_IPRO) AND        "
    u"(UPPER (COD_USUA) = UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER (:PST_COD_PROG)) "_s;

// The server's "failed": the number 1. Anything else, whatever it is, means
// done.
bool esFallo(const Variant &result)
{
    // Answers that hold no single value count as done before any comparison is tried.
    if (result.isEmptyOrNull() || result.isArray())
        return false;
    // A value that cannot be compared with a number may raise here; it is not 1, so it counts as
    // done too.
    try {
        return result == Variant(std::int32_t(1));
    } catch (const rtl::Exception &) {
        return false;
    }
}

// Runs one deletion through "EjecutarSQL"; false, with the server's text in
// `error`, when the server answers 1. `error` goes out as it comes in.
bool ejecutarSQL(suite::SDCOMConnection &connection, const QString &sentencia, std::int16_t empresa,
                 std::int32_t numero, const QString &usuario, const QString &programa, QString &error)
{
    // The inner array holds the statement, then the values in the order of its placeholders:
    // company, number, user, program. The third argument carries the error text and is read back
    // after the call, so its position matters.
    variant::VariantArray args{
        variant::OleVariant(variant::VarArrayOf({Variant::fromOleStr(sentencia), Variant(empresa), Variant(numero),
                                                 Variant::fromOleStr(usuario), Variant::fromOleStr(programa)})),
        Variant(), Variant::fromOleStr(error)};
    const Variant result = connection.AppServer().Invoke(u"EjecutarSQL"_s, args);
    error = args[2].isEmptyOrNull() ? QString() : args[2].toString();
    return !esFallo(result);
}

} // namespace

void TDtmGnLibre::LimpiarLogErrores(suite::SDCOMConnection &pDcomCnction, std::int16_t pSmCodEmpr,
                                    std::int32_t pInSessionID, const QString &pStCodUsua, const QString &pStCodProg)
{
    const QString usuario = rtl::UpperCase(rtl::Trim(pStCodUsua));
    const QString programa = rtl::UpperCase(rtl::Trim(pStCodProg));
    QString error;
    // The detail goes first: if its deletion fails, the throw leaves the header in place and no
    // detail row is left without one.
    if (!ejecutarSQL(pDcomCnction, kBorrarDetalleLog, pSmCodEmpr, pInSessionID, usuario, programa, error))
        throw rtl::Exception(u"Error al Borrar el Detalle del Log de Errores: "_s + error);
    if (!ejecutarSQL(pDcomCnction, kBorrarCabeceraLog, pSmCodEmpr, pInSessionID, usuario, programa, error))
        throw rtl::Exception(u"Error al Borrar el Log de Errores: "_s + error);
}

void TDtmGnLibre::LimpiarRegistroProc(suite::SDCOMConnection &pDcomCnction, std::int16_t pSmCodEmpr,
                                      std::int32_t pInSessionID, const QString &pStCodUsua, const QString &pStCodProg)
{
    QString error;
    bool borrado = false;
    try {
        borrado = ejecutarSQL(pDcomCnction, kBorrarRegistroProc, pSmCodEmpr, pInSessionID, pStCodUsua, pStCodProg,
                              error);
    } catch (const com::ECallCut &) {
        // A server restarted during the run may cut the call, which then
        // may or may not have run; deleting twice does no harm.
        borrado = ejecutarSQL(pDcomCnction, kBorrarRegistroProc, pSmCodEmpr, pInSessionID, pStCodUsua, pStCodProg,
                              error);
    }
    if (!borrado)
        throw rtl::Exception(u"Error al Borrar el Registro del Proceso: "_s + error);
}
