// The flag log: a numbered flag file held by one writer at a time, its flags written and closed.
#include "../UGnLibre.h"
#include "../UGnLibre_p.h"

#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace {

const QString kInsertarBandera =
    u"INSERT INTO GN_DLOGF(ACT_USUA, ACT_HORA, ACT_ESTA,                      COD_EMPR, RMT_LOGP, COD_USUA, "
    u"COD_PROG,                      FEC_PROC, RMT_FLAG, TXT_FLAG )               VALUES(:PSTACT_USUA, "
    u":PDTACT_HORA,                      :PSTACT_ESTA, :PSMCOD_EMPR,                      :PINRMT_LOGP,          "
    u"                          :PSTCOD_USUA, :PSTCOD_PROG,                      :PDTFEC_PROC, :PINRMT_FLAG,     "
    u"                 :PSTTXT_FLAG ) "_s;

} // namespace

void TDtmGnLibre::InicBanderas(const QString &pStArchivoBanderas, suite::SDatabase &pDataBase,
                               const QString &pStCodUsua, TDateTime pDtFecProc)
{
    // Creates the missing folders of the path, since opening a file does not create them.
    QDir().mkpath(QFileInfo(pStArchivoBanderas).absolutePath());

    // Only the module's direct children move to the caller's database. gQrTemporalB is created
    // afterwards and without a parent, so this loop does not touch it.
    for (suite::SQuery *query : findChildren<suite::SQuery *>(Qt::FindDirectChildrenOnly))
        query->setConnection(&pDataBase);

    // Flags are numbered and written on the module's own connection.
    gQrTemporalB = std::make_unique<suite::SQuery>();
    gQrTemporalB->setConnection(DBGnLibre);

    // Values already set win; the executable's name and pStCodUsua only fill blanks.
    if (gStCodProg.isEmpty())
        gStCodProg = gnlibre::programOfExecutable(gnlibre::hostExecutablePath());
    if (gStCodUsua.isEmpty())
        gStCodUsua = pStCodUsua;
    gDtFecProc = pDtFecProc;
    // GenerarRMT reads these by position: company, table, column.
    gDataIB = variant::VarArrayOf({Variant(gSmCodigoEmpresa), Variant(u"GN_DLOGF"_s), Variant(u"RMT_FLAG"_s)});

    // One writer at a time: a second process with the same flag file waits
    // for this one to close it.
    gBoBanderasAbierto = false;
    gTxArcBand.AssignFile(pStArchivoBanderas);
    gTxArcBand.AppendExclusive(kEsperaArchivoMs);
    // Set only after the opening succeeds, so that CerrarBanderas does not try to close a file
    // whose opening raised.
    gBoBanderasAbierto = true;
}

void TDtmGnLibre::GenerarBandera(const QString &pStMenBand)
{
    gTxArcBand.Writeln(pStMenBand);
    // At once, so that a failed write stops the flag before the database.
    gTxArcBand.Flush();
    if (!gQrTemporalB)
        throw rtl::Exception(u"GenerarBandera: las banderas no han sido iniciadas (InicBanderas)"_s);

    suite::SQuery &query = *gQrTemporalB;
    query.Close();
    query.setSQL({kInsertarBandera});
    query.ParamByName(u"PSTACT_USUA"_s).setAsString(gStCodUsua);
    query.ParamByName(u"PDTACT_HORA"_s).setAsDateTime(rtl::Now());
    query.ParamByName(u"PSTACT_ESTA"_s).setAsString(u"A"_s);
    query.ParamByName(u"PSMCOD_EMPR"_s).setAsSmallInt(gSmCodigoEmpresa);
    query.ParamByName(u"PINRMT_LOGP"_s).setAsInteger(gInRmtLogP);
    query.ParamByName(u"PSTCOD_USUA"_s).setAsString(gStCodUsua);
    query.ParamByName(u"PSTCOD_PROG"_s).setAsString(gStCodProg);
    query.ParamByName(u"PDTFEC_PROC"_s).setAsDateTime(gDtFecProc);
    // The number is drawn before the insert runs. Outside a transaction GenerarRMT commits its
    // draw, so a failed insert leaves a gap in the numbering.
    query.ParamByName(u"PINRMT_FLAG"_s).setAsInteger(GenerarRMT(gDataIB));
    query.ParamByName(u"PSTTXT_FLAG"_s).setAsString(pStMenBand);
    query.ExecSQL();
}

void TDtmGnLibre::CerrarBanderas(TDateTime /*pDtHorInic*/, TDateTime /*pDtHorFina*/)
{
    // The close first: when it fails the flags still show as open, so the
    // caller that hears of it sees the file's last lines are in doubt. The
    // file is let go either way, and a later call ends the flags.
    if (gBoBanderasAbierto && gTxArcBand.IsOpen())
        gTxArcBand.CloseFile();
    gBoBanderasAbierto = false;
    gQrTemporalB.reset();
}
