// The error-log session: InicLog and its cached mode, the statements per driver, the rows left waiting.
#include "../UGnLibre.h"
#include "../UGnLibre_p.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace gnlibre {

QStringList logUpdateStatement(const QString &driverName)
{
    // The new text is added after a line break to what the row already has. User and program are
    // compared trimmed and in capitals on the column side, which is why grabarLogBase binds them
    // in that form.
    return {u" UPDATE GN_DLOGE SET "_s,
            isDriver(driverName, u"MSSQL")
                ? u" TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + :PST_TXT_ERRO "_s
                : u" TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO "_s,
            u" WHERE COD_EMPR = :PSM_COD_EMPR "_s,
            u"   AND RMT_LOGP = :PIN_RMT_LOGP "_s,
            u"   AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA) "_s,
            u"   AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG) "_s,
            u"   AND RMT_THRD = :PIN_RMT_THRD "_s};
}

QStringList logInsertStatement(const QString &driverName)
{
    // Oracle has no identity column here: the client sends the row number.
    const bool oracle = isDriver(driverName, u"ORA");
    QStringList lines = {u" INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, "_s,
                         u"                       COD_EMPR, RMT_LOGP, COD_USUA, "_s,
                         u"                       COD_PROG, FEC_PROC, "_s,
                         u"                       RMT_THRD, TXT_ERRO  "_s};
    // INSERT pairs columns and values by position, so this column and its parameter below must
    // both stay last and under the same condition.
    if (oracle)
        lines.append(u", RMT_ERRO "_s);
    lines.append({u") "_s, u" VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA, "_s,
                  u"         :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, "_s,
                  u"         :PST_COD_PROG, :PDT_FEC_PROC, "_s, u"         :PIN_RMT_THRD, :PST_TXT_ERRO  "_s});
    if (oracle)
        lines.append(u", :PIN_RMT_ERRO "_s);
    lines.append(u") "_s);
    return lines;
}

} // namespace gnlibre

void TDtmGnLibre::abrirListaErrores()
{
    // The list must be open before it can be emptied, and a first use finds it not yet created.
    if (!CdsRptErrores->Active())
        CdsRptErrores->CreateDataSet();
    CdsRptErrores->EmptyDataSet();
}

void TDtmGnLibre::InicLog(const QString &pStNomProg, std::int16_t pSmCodigoEmpresa, std::int32_t pInSessionID,
                          suite::SDatabase &pDataBase, const QString &pStCodUsua, TDateTime pDtFecProc,
                          const QString & /*pStSqlQbe*/, std::int32_t pInThreadID)
{
    gBoCacheLogErrores = false;
    // Rows an earlier cached session left waiting would go with the cached
    // query when the new session points it elsewhere. Those that cannot be
    // sent stop the new session instead: they stay waiting, and the caller
    // hears why.
    if (QryInsGnDlogeCache->ChangeCount() > 0) {
        QString motivo;
        try {
            AplicarLogCache();
        } catch (const rtl::Exception &e) {
            motivo = u": "_s + e.Message();
        }
        if (const int pendientes = QryInsGnDlogeCache->ChangeCount(); pendientes > 0) {
            throw rtl::Exception(u"Error al iniciar Log de Errores: "_s + QString::number(pendientes)
                                 + u" errores de la sesión anterior no se pudieron grabar"_s + motivo);
        }
    }

    const auto closeProgram = qScopeGuard([this] { QryGnProgr->Close(); });

    if (rtl::Trim(gStCodUsua).isEmpty())
        gStCodUsua = pStCodUsua;
    gStCodProg = pStNomProg;
    gSmCodigoEmpresa = pSmCodigoEmpresa;
    gBoIndErro = false;
    abrirListaErrores();

    for (data::TADQuery *query : findChildren<data::TADQuery *>(Qt::FindDirectChildrenOnly))
        query->setConnection(&pDataBase);

    if (rtl::Trim(gStCodProg).isEmpty())
        gStCodProg = gnlibre::programOfExecutable(gnlibre::hostExecutablePath());
    if (rtl::Trim(gStCodProg).isEmpty()) {
        throw rtl::Exception(u"Error al iniciar Log de Errores: El código de programa no ha sido encontrado en el "
                             u"maestro de programas."_s);
    }
    QryGnProgr->Close();
    QryGnProgr->ParamByName(u"PSTCODPROG"_s).setAsString(gStCodProg);
    QryGnProgr->Open();
    // The code as the master spells it; a program the master lacks leaves
    // it empty, which is no error.
    gStCodProg = QryGnProgr->IsEmpty() ? QString() : rtl::Trim(QryGnProgr->FieldByName(u"COD_PROG"_s).AsString());

    gDtFecProc = pDtFecProc;
    gInRmtLogP = pInSessionID;
    gInRmtThrd = pInThreadID;

    QryUpdGnDloge->setSQL(gnlibre::logUpdateStatement(pDataBase.DriverName()));
    QryGnDlogeIns->setSQL(gnlibre::logInsertStatement(QryGnDlogeIns->Connection()->DriverName()));
}

// Resets only the flags and the client-side list. Identity, connections and statements stay from
// the previous session, and rows waiting in the cache are left there.
void TDtmGnLibre::InicLog()
{
    gBoCacheLogErrores = false;
    gBoIndErro = false;
    abrirListaErrores();
}

void TDtmGnLibre::InicLogCache(const QString &pStNomProg, std::int16_t pSmCodigoEmpresa, std::int32_t pInSessionID,
                               suite::SDatabase &pDataBase, const QString &pStCodUsua, TDateTime pDtFecProc,
                               const QString &pStSqlQbe, std::int32_t pInThreadID)
{
    InicLog(pStNomProg, pSmCodigoEmpresa, pInSessionID, pDataBase, pStCodUsua, pDtFecProc, pStSqlQbe, pInThreadID);

    // The field's kind can only change while the query is closed.
    QryInsGnDlogeCache->Close();
    const bool oracle = gnlibre::isDriver(QryInsGnDlogeCache->Connection()->DriverName(), u"ORA");
    data::TField &rowNumber = QryInsGnDlogeCache->FieldByName(u"RMT_ERRO"_s);
    // On Oracle grabarLogBase writes this field itself, so it must be writable. Elsewhere the
    // database numbers the row.
    rowNumber.setAutoGenerateValue(oracle ? data::arNone : data::arAutoInc);
    rowNumber.setReadOnly(!oracle);
    // Set last, so a start that throws leaves caching off.
    gBoCacheLogErrores = true;
}

void TDtmGnLibre::CerrarLog(TDateTime /*pDtHorInic*/, TDateTime &pDtHorFina)
{
    // Taken before the flush, so the end time is set even if sending the rows throws.
    pDtHorFina = rtl::Now();
    // A cached session's last rows would otherwise wait for nobody.
    if (QryInsGnDlogeCache->ChangeCount() > 0)
        AplicarLogCache();
}
