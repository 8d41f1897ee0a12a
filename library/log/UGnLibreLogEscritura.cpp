// GrabarLog's entries to the client-side list, GN_DLOGE and the error file, each cut to 1 024 characters.
#include "../UGnLibre.h"
#include "../UGnLibre_p.h"

#include "platform/data/Transaction.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/PrivateFiles.h"
#include "platform/rtl/Strings.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// What the client-side list and a new GN_DLOGE row hold of an entry.
constexpr qsizetype kLargoTexto = 1024;

// The first 1024 characters; a pair of UTF-16 units that makes one
// character is never split, which would leave half a character behind.
QString cortarTexto(const QString &text)
{
    if (text.size() <= kLargoTexto)
        return text;
    const qsizetype length = text.at(kLargoTexto - 1).isHighSurrogate() ? kLargoTexto - 1 : kLargoTexto;
    return text.left(length);
}

} // namespace

QString TDtmGnLibre::QuitarPrefijosError(const QString &pStMenErro) const
{
    // In this order: the Native Client names go before the plain
    // "[SQL Server]" that they contain.
    static const QString kPrefijos[] = {
        u"[Phys]"_s,
        u"[ODBC]"_s,
        u"[Microsoft]"_s,
        u"[SQL Server Native Client 10.0]"_s,
        u"[SQL Server Native Client 11.0]"_s,
        u"[SQL Server Native Client 12.0]"_s,
        u"[SQL Server]"_s,
        u"dbo."_s,
        u"[Firedac]"_s,
    };
    return gnlibre::removeEachIgnoringCase(pStMenErro, kPrefijos);
}

QString TDtmGnLibre::textoCodigo(const Variant &pVaCodigo) const
{
    // A missing code must not cost the entry itself.
    if (pVaCodigo.isNull())
        return QString();
    if (EsNumero(pVaCodigo))
        return rtl::FormatFloat(u"0"_s, pVaCodigo.toExtended());
    return pVaCodigo.toString();
}

void TDtmGnLibre::GrabarLog(const Variant &pVaCodigo, const QString &pStMenErro)
{
    const QString mensaje = QuitarPrefijosError(pStMenErro);
    gBoIndErro = true;
    grabarLogBase(u"<b>"_s + textoCodigo(pVaCodigo) + u":</b>  "_s + mensaje, true);
}

void TDtmGnLibre::GrabarLogQ2(const QString &pStMenErro)
{
    gBoIndErro = true;
    grabarLogBase(QuitarPrefijosError(pStMenErro), false);
}

void TDtmGnLibre::grabarLogBase(const QString &texto, bool cortar)
{
    // A new row keeps what the list would; an append keeps everything.
    const QString nuevo = cortar ? cortarTexto(texto) : texto;

    if (gBoCacheLogErrores) {
        data::TADQuery &cache = *QryInsGnDlogeCache;
        if (!cache.Active())
            cache.Open();
        cache.Append();
        cache.FieldByName(u"ACT_USUA"_s).setAsString(gStCodUsua);
        cache.FieldByName(u"ACT_HORA"_s).setAsDateTime(rtl::Now());
        cache.FieldByName(u"ACT_ESTA"_s).setAsString(u"A"_s);
        cache.FieldByName(u"COD_EMPR"_s).setAsInteger(gSmCodigoEmpresa);
        cache.FieldByName(u"RMT_LOGP"_s).setAsInteger(gInRmtLogP);
        cache.FieldByName(u"COD_USUA"_s).setAsString(gStCodUsua);
        cache.FieldByName(u"COD_PROG"_s).setAsString(gStCodProg);
        cache.FieldByName(u"FEC_PROC"_s).setAsDateTime(gDtFecProc);
        if (cache.Connection() != nullptr && gnlibre::isDriver(cache.Connection()->DriverName(), u"ORA"))
            cache.FieldByName(u"RMT_ERRO"_s).setAsInteger(0);
        cache.FieldByName(u"RMT_THRD"_s).setAsInteger(gInRmtThrd);
        cache.FieldByName(u"TXT_ERRO"_s).setAsString(nuevo);
        cache.Post();
        if (cache.ChangeCount() >= kLoteLogCache)
            AplicarLogCache();
        return;
    }

    try {
        const QString usuario = rtl::UpperCase(rtl::Trim(gStCodUsua));
        const QString programa = rtl::UpperCase(rtl::Trim(gStCodProg));
        const auto identidad = [&](data::TADQuery &query) {
            query.ParamByName(u"PSM_COD_EMPR"_s).setAsSmallInt(gSmCodigoEmpresa);
            query.ParamByName(u"PIN_RMT_LOGP"_s).setAsInteger(gInRmtLogP);
            query.ParamByName(u"PST_COD_USUA"_s).setAsString(usuario);
            query.ParamByName(u"PST_COD_PROG"_s).setAsString(programa);
            query.ParamByName(u"PIN_RMT_THRD"_s).setAsInteger(gInRmtThrd);
        };

        QryGnDlogeCount->Close();
        identidad(*QryGnDlogeCount);
        QryGnDlogeCount->Open();
        const std::int32_t conteo = QryGnDlogeCount->FieldByName(u"CONTEO"_s).AsInteger();
        QryGnDlogeCount->Close();

        if (conteo > 0) {
            QryUpdGnDloge->Close();
            QryUpdGnDloge->ParamByName(u"PST_TXT_ERRO"_s).setAsString(texto);
            identidad(*QryUpdGnDloge);
            QryUpdGnDloge->ExecSQL();
        } else {
            data::TADQuery &insert = *QryGnDlogeIns;
            insert.Close();
            insert.ParamByName(u"PST_ACT_USUA"_s).setAsString(gStCodUsua);
            insert.ParamByName(u"PDT_ACT_HORA"_s).setAsDateTime(rtl::Now());
            insert.ParamByName(u"PST_ACT_ESTA"_s).setAsString(u"A"_s);
            insert.ParamByName(u"PSM_COD_EMPR"_s).setAsInteger(gSmCodigoEmpresa);
            insert.ParamByName(u"PIN_RMT_LOGP"_s).setAsInteger(gInRmtLogP);
            insert.ParamByName(u"PST_COD_USUA"_s).setAsString(gStCodUsua);
            insert.ParamByName(u"PST_COD_PROG"_s).setAsString(gStCodProg);
            insert.ParamByName(u"PDT_FEC_PROC"_s).setAsDateTime(gDtFecProc);
            if (gnlibre::isDriver(insert.Connection()->DriverName(), u"ORA"))
                insert.ParamByName(u"PIN_RMT_ERRO"_s).setAsInteger(0);
            insert.ParamByName(u"PIN_RMT_THRD"_s).setAsInteger(gInRmtThrd);
            insert.ParamByName(u"PST_TXT_ERRO"_s).setAsString(nuevo);
            insert.ExecSQL();
        }
    } catch (rtl::Exception &e) {
        e.setMessage(u"Error GrabarLog: "_s + e.Message());
        throw;
    }
}

void TDtmGnLibre::GrabarLogCli(const Variant &pVaCodigo, const QString &pStMenErro)
{
    gBoIndErro = true;
    const QString mensaje = QuitarPrefijosError(pStMenErro);
    const QString texto = u"<b>"_s + textoCodigo(pVaCodigo) + u":</b>  "_s + rtl::Trim(mensaje);
    CdsRptErrores->Append();
    CdsRptErrores->FieldByName(u"TXT_ERRO"_s).setAsString(cortarTexto(texto));
    CdsRptErrores->Post();
}

void TDtmGnLibre::GrabarLogQ2Cli(const QString &pStMenErro)
{
    const QString mensaje = QuitarPrefijosError(pStMenErro);
    gBoIndErro = true;
    CdsRptErrores->Append();
    CdsRptErrores->FieldByName(u"TXT_ERRO"_s).setAsString(cortarTexto(rtl::Trim(mensaje)));
    CdsRptErrores->Post();
}

void TDtmGnLibre::GrabarTitulo(const QString &pStMenErro)
{
    gTxArcErro.Writeln(rtl::Format(u"%s "_s, {pStMenErro}));
    // Through to the file at once: a title must not wait in a buffer for a
    // crash, and a full disk shows here rather than at the close.
    gTxArcErro.Flush();
}

void TDtmGnLibre::AplicarLogCache()
{
    data::TADQuery &cache = *QryInsGnDlogeCache;
    if (cache.ChangeCount() == 0)
        return;
    // One transaction per batch: on SQLite every row would otherwise be a
    // commit of its own. Inside a caller's transaction the caller decides.
    std::optional<data::TransactionScope> transaction;
    if (cache.Connection() != nullptr)
        transaction.emplace(*cache.Connection());
    const bool propia = transaction && transaction->ownsTransaction();
    int fallidas = 0;
    try {
        fallidas = cache.ApplyUpdates(-1);
        // Rows that went in are kept even when others failed (each failure
        // is undone on its own): sending them again would write them twice.
        if (transaction)
            transaction->commit();
    } catch (const rtl::Exception &) {
        // Our transaction did not commit, so nothing of the batch is in the
        // database: every row waits again.
        if (propia)
            cache.RevertApplied();
        throw;
    }
    if (fallidas == 0) {
        cache.CommitUpdates();
        // The rows sent need not stay in memory for the rest of the session;
        // the query stays open for the next batch, so that no batch costs a
        // statement of its own.
        cache.ForgetRecords();
    }
}

void TDtmGnLibre::AbrirArchivoErrores(const QString &pStArchivoErrores)
{
    rtl::MakePrivatePath(QFileInfo(pStArchivoErrores).absolutePath());
    gBoArchivoAbierto = false;
    gTxArcErro.AssignFile(pStArchivoErrores);
    gTxArcErro.AppendExclusive(kEsperaArchivoMs);
    gBoArchivoAbierto = true;
}

void TDtmGnLibre::CerrarArchivoErrores()
{
    const bool abierto = gTxArcErro.IsOpen();
    gBoArchivoAbierto = false;
    if (abierto)
        gTxArcErro.CloseFile();
}
