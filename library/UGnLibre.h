// TDtmGnLibre, the suite's shared library data module, whose services are split by subject into library's folders.
#pragma once

#include "platform/data/ClientDataSet.h"
#include "platform/data/Query.h"
#include "platform/report/Report.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/TextFile.h"
#include "platform/variant/Variant.h"
#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"
#include "suite/SDatabase.h"
#include "suite/SProvider.h"
#include "suite/SQuery.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Rounding direction of RedondearValor; stored in one byte.
enum TTipoRedondeo : std::uint8_t {
    trNormal = 0,    // to the nearest, halves up
    trPorArriba = 1, // up
    trPorAbajo = 2,  // down
};

// Two variants: the left and the right end of a range.
using TArrayVar = std::array<variant::Variant, 2>;

// The words of a phrase, in order (SepararPalabras).
using TArrayPalabras = std::vector<QString>;

namespace suite {
class SDCOMConnection;
} // namespace suite

namespace ui {
class TDBGrid;
} // namespace ui

// The suite's shared library data module. One instance, DtmGnLibre, owned by
// the application object. Its services are split by subject into the
// folders of library/.
class TDtmGnLibre : public QObject
{
    Q_OBJECT

public:
    using TDateTime = rtl::TDateTime;
    using Extended = rtl::Extended;
    using Variant = variant::Variant;

    explicit TDtmGnLibre(QObject *owner = nullptr);
    ~TDtmGnLibre() override;

    // ---- Components (made as the stored design describes them) ----

    // The module's own direct connection; connects on first use with the
    // installation's settings of section "DBGnLibre".
    suite::SDatabase *DBGnLibre = nullptr;
    suite::SClientDataSet *QryPais = nullptr;
    suite::SClientDataSet *QryDpto = nullptr;
    suite::SClientDataSet *QryMpio = nullptr;
    suite::SClientDataSet *QryLoca = nullptr;
    // The client-side error list: one text field TXT_ERRO of 1024.
    data::TClientDataSet *CdsRptErrores = nullptr;
    data::TClientDataSet *CdsRptErrorAux = nullptr;
    suite::SClientDataSet *QryGnDloge = nullptr;
    suite::SQuery *QryGnProgr = nullptr;
    suite::SQuery *QryUpdGnDloge = nullptr;
    suite::SQuery *QryGnDlogeIns = nullptr;
    suite::SQuery *QryGnDlogeCount = nullptr;
    data::TADQuery *QryInsGnDlogeCache = nullptr;
    suite::SQuery *QryInsGnDloge = nullptr;
    suite::SQuery *QryTemporal = nullptr;

    // ---- Fields ----

    std::int16_t gSmCodigoEmpresa = 0;
    rtl::TextFile gTxArcErro;
    rtl::TextFile gTxArcBand;
    bool gBoBanderasAbierto = false;
    bool gBoIndErro = false;
    bool gBoArchivoAbierto = false;
    std::unique_ptr<suite::SQuery> gQrTemporalB;
    suite::SProvider *gDtsProvider = nullptr;
    QString gStCodUsua;
    QString gStCodProg;
    QString gStRptDefinicion;
    QString gStTituloRpt;
    TDateTime gDtFecProc = 0;
    std::int32_t gInRmtLogP = 0;
    std::int32_t gInRmtThrd = 0;
    variant::OleVariant gDataIB;

    // ---- Shared set-up (UGnLibre.cpp) ----

    // After-connect handler of DBGnLibre: the session statements of the
    // driver ("MSSQL": SET NOCOUNT OFF, SET DATEFORMAT dmy; "ORA": the
    // day-first date format; others: none).
    void DBGnLibreAfterConnect(data::TADConnection &Sender);
    // The date in the database server's configured mask (Textos.ini,
    // [FormatoFechaServidor] Formato). Raises "No se ha configurado un
    // formato para fecha de servidor" when there is none.
    QString FechaServidor(TDateTime pDTFecha) const;
    // The configured SQL Server version (Textos.ini, [VERSION] MSSQL), 65
    // when missing or not a whole number; the low 16 bits.
    std::int16_t VersionMSSQL() const;

    // ---- Error log (log/UGnLibreLog.cpp, log/UGnLibreLogEscritura.cpp, log/UGnLibreLogLimpieza.cpp) ----
    //
    // One log session at a time: the identity (company, log number, user,
    // program, thread number) lives in the fields above. Direct mode writes
    // each error at once, all errors of an identity in one GN_DLOGE row
    // separated by CR LF; cached mode collects one row per error and sends
    // them in batches of kLoteLogCache.

    static constexpr int kLoteLogCache = 50;

    // Starts a direct-mode session on pDataBase: keeps a user code already
    // set, empties the client-side list, points every query of the module at
    // pDataBase, looks the program up in GN_PROGR (an empty pStNomProg takes
    // the host executable's name without ".exe") and builds the update and
    // insert statements for the connection's driver. The code as the master
    // stores it becomes gStCodProg (empty when the master lacks it). Raises
    // "Error al iniciar Log de Errores: El código de programa no ha sido
    // encontrado en el maestro de programas." when there is no program code
    // at all. Rows still waiting in the cache of an earlier session are
    // sent first; when some cannot be sent it raises "Error al iniciar Log
    // de Errores: N errores de la sesión anterior no se pudieron grabar"
    // (with the database's text when it gave one) in direct mode with
    // nothing else changed, and the rows keep waiting. pStSqlQbe is not
    // used.
    void InicLog(const QString &pStNomProg, std::int16_t pSmCodigoEmpresa, std::int32_t pInSessionID,
                 suite::SDatabase &pDataBase, const QString &pStCodUsua, TDateTime pDtFecProc, const QString &pStSqlQbe,
                 std::int32_t pInThreadID);
    // Only the client-side list: direct mode, gBoIndErro false, list empty,
    // identity unchanged.
    void InicLog();
    // As InicLog, then cached mode (on "ORA" the client numbers RMT_ERRO).
    // When InicLog fails the session stays in direct mode.
    void InicLogCache(const QString &pStNomProg, std::int16_t pSmCodigoEmpresa, std::int32_t pInSessionID,
                      suite::SDatabase &pDataBase, const QString &pStCodUsua, TDateTime pDtFecProc,
                      const QString &pStSqlQbe, std::int32_t pInThreadID);
    // pDtHorFina = now. A cached session's waiting rows are sent first, so
    // that ending a session loses none. pDtHorInic is not used.
    void CerrarLog(TDateTime pDtHorInic, TDateTime &pDtHorFina);

    // "<b>code:</b>  message" to GN_DLOGE: a number code as a whole number
    // (7.6 gives 8), any other code as its text. A new row keeps the first
    // 1024 characters, an append the whole text. Direct-mode failures are
    // raised as "Error GrabarLog: " + the database's message; cached-mode
    // ones as they are.
    void GrabarLog(const Variant &pVaCodigo, const QString &pStMenErro);
    // The message alone to GN_DLOGE, never cut.
    void GrabarLogQ2(const QString &pStMenErro);
    // "<b>code:</b>  message" (message trimmed) to the client-side list, cut
    // to 1024 characters.
    void GrabarLogCli(const Variant &pVaCodigo, const QString &pStMenErro);
    // The trimmed message to the client-side list, cut to 1024 characters.
    void GrabarLogQ2Cli(const QString &pStMenErro);
    // "message " as one line of the error text file; EInOutError when the
    // file is not open or the write fails.
    void GrabarTitulo(const QString &pStMenErro);
    // Sends the rows waiting in the cache in one transaction of their own
    // (unless the connection is in one). Rows the database refuses stay
    // waiting; the others are done. Raises nothing for refused rows.
    void AplicarLogCache();
    // Opens the error text file of GrabarTitulo for appending (created when
    // missing, with its folder) and holds it with the exclusive lock until
    // CerrarArchivoErrores, so no other writer shares it; waits up to
    // kEsperaArchivoMs for another holder, then raises EInOutError 32.
    // Sets gBoArchivoAbierto.
    void AbrirArchivoErrores(const QString &pStArchivoErrores);
    // Closes the error text file when it is open (EInOutError when the
    // close fails) and clears gBoArchivoAbierto.
    void CerrarArchivoErrores();

    // Deletes the run's GN_DLOGE and then GN_LOGPR rows (every thread
    // number) through the server's "EjecutarSQL", user and program trimmed
    // and in upper case. Raises "Error al Borrar el Detalle del Log de
    // Errores: " or "Error al Borrar el Log de Errores: " + the server's text
    // when the server answers 1; after the first the header is not touched.
    void LimpiarLogErrores(suite::SDCOMConnection &pDcomCnction, std::int16_t pSmCodEmpr, std::int32_t pInSessionID,
                           const QString &pStCodUsua, const QString &pStCodProg);
    // Deletes the run's GN_RGPRO rows through "EjecutarSQL", user and
    // program as passed. Raises "Error al Borrar el Registro del Proceso: "
    // + the server's text when the server answers 1. A call the connection
    // lost while it ran (com::ECallCut) is sent once more; any other failure
    // reaches the caller as it is, after one call.
    void LimpiarRegistroProc(suite::SDCOMConnection &pDcomCnction, std::int16_t pSmCodEmpr, std::int32_t pInSessionID,
                             const QString &pStCodUsua, const QString &pStCodProg);

    // How long opening the error or flag text file waits for another holder.
    static constexpr int kEsperaArchivoMs = 10000;

    // ---- Query re-execution with positional parameters (data/UGnLibreReConsultar.cpp) ----

    // Re-runs the dataset with the values bound to its parameters by
    // position, unless it is open and every value equals the parameter it
    // would set (Empty and Null values never do). Empty and Null values leave
    // their parameter as it is. Afterwards the cursor is on the first row.
    // Raises "No se ha asignado el parámetro %d de la consulta %s" for the
    // first input parameter left without a value, the variant conversion
    // error for a value that does not fit its parameter, and the index error
    // for a value beyond the last parameter.
    void ReConsultar(data::TClientDataSet &pQry, variant::VariantArray pVaParametros);
    void ReConsultar(data::TADQuery &pQry, variant::VariantArray pVaParametros);
    void ReConsultar(data::TClientDataSet &pQry, variant::VariantArray pVaParametros, bool pBoForzar);
    void ReConsultar(data::TADQuery &pQry, variant::VariantArray pVaParametros, bool pBoForzar);

    // ---- SQL text and grid helpers (data/UGnLibreSql.cpp) ----
    //
    // Keyword searches run on an ASCII upper-cased copy and take the first
    // occurrence, wherever it stands (inside a longer word or a subquery
    // too); "GROUP BY" and "ORDER BY" match with exactly one blank.

    // Longest phrase SepararPalabras takes, and one more than the longest
    // statement SentenciaWhere takes: both count in signed 16 bits.
    static constexpr int kMaxLongitudFrase = 32767;

    // The words of the phrase: only U+0020 separates them, so tabs and line
    // breaks stay inside a word; a word of nothing but blanks and control
    // characters is dropped. Raises rtl::Exception for a phrase longer than
    // kMaxLongitudFrase characters.
    TArrayPalabras SepararPalabras(const QString &pStFrase) const;
    // The command text from its first WHERE up to the character before its
    // ORDER BY (or, without one, its GROUP BY), else to the end; empty
    // without WHERE or when that keyword stands before the WHERE. Raises
    // rtl::Exception for a command text of kMaxLongitudFrase characters or
    // more.
    QString SentenciaWhere(const suite::SClientDataSet &pQry) const;
    // Closes the query, drops its ORDER BY clause and everything after it
    // (the statement becomes one line), adds " ORDER BY " + pStFiltro as a
    // further line when the list is not blank, and opens the query again.
    // The list is items separated by commas: a column number, or a name
    // (plain or double-quoted, optionally qualified: t."Nombre"), or a
    // function of such terms (UPPER(t.col)), followed by ASC or DESC and by
    // NULLS FIRST or NULLS LAST, each optional. Anything else (semicolons,
    // comments, string literals, sub-selects, parentheses of their own)
    // raises rtl::Exception before the query is touched.
    void VerOrden(suite::SQuery &pQuery, const QString &pStFiltro) const;
    // The same-named dataset in the instance of its owner that the
    // application object owns: when the owner's name has an underscore (a
    // further instance of a form or data module), the component of that
    // name owned by ui::Application, and in it the component named like
    // pDataset. Returns pDataset itself when the owner's name has no
    // underscore, when the dataset has no owner or there is no application
    // object, and when the application owns no component of the owner's
    // name; nullptr when that component holds no component of the dataset's
    // name. Raises rtl::EInvalidCast when the component found is no dataset.
    data::TDataSet *BuscarDataset(data::TDataSet *pDataset) const;
    // Index of the first column of the grid showing the field NomCampo
    // (exact, case counts): its persistent columns, or without any the
    // fields it shows. Raises rtl::EIndexOutOfRange when no column shows it.
    std::int32_t NumeroColumna(const ui::TDBGrid &Grilla, const QString &NomCampo) const;

    // ---- Political-division look-up (data/UGnLibreDiviPol.cpp) ----

    // The names of a country, department, municipality and locality from
    // QryPais, QryDpto, QryMpio and QryLoca. A list not yet open is fetched
    // once from the provider "DtsPTemporal" of DComConnection; lists already
    // open are used as they are and never asked again. Each level is an
    // exact match on every code up to it; a code that names nothing gives
    // "NO EXISTE". NomLoca is empty when Loca is Null or Empty, or 0 and not
    // found. Errors opening a list reach the caller; lists opened before
    // stay open.
    void LocalQuerys(suite::SDCOMConnection &DComConnection, const Variant &Pais, const Variant &Dpto,
                     const Variant &Mpio, const Variant &Loca, QString &NomPais, QString &NomDpto, QString &NomMpio,
                     QString &NomLoca);
    // Asks the server's "DiviPol" for the names of the codes (Null codes go
    // as 0, texts as wide strings, as every call's arguments) and writes answer i into the field pStCampos[i] of pDataSet,
    // which must accept values (editing, inserting or calculating). A
    // failure raises rtl::Exception with the server's text and leaves
    // pDataSet untouched; an unknown field raises the dataset's error and an
    // answer missing rtl::EIndexOutOfRange, fields set before keeping their
    // new values.
    void DiviPol(suite::SDCOMConnection &DComConnection, data::TDataSet &pDataSet,
                 const variant::VariantArray &pVaCodigos, const QStringList &pStCampos);

    // ---- Sequence numbers and numbered files (sequence/UGnLibreSecuencias.cpp) ----

    // The next number for [company, table, sequence column] from GN_CORMT,
    // above every number of the table's own column for the company. The
    // reads and the write run in one transaction on DBGnLibre that locks
    // the company's GN_CORMT row (or, on SQLite, the database), so that
    // concurrent callers never get the same number. Table and column must be
    // plain identifiers.
    std::int32_t GenerarRMT(variant::Variant &pDataIn);
    // path + base + "_" + 001.. + extension: the first such name that does
    // not exist, or (pBoUseExist) that exists and is not in use.
    QString GenerarSecuenciaArchivo(const QString &pStFileName, bool pBoUseExist);
    // pStFileName + 000..099 + "." + pStFileExt: a name that does not exist
    // or whose file can be opened exclusively.
    void GenerarSecuenciaArchivo(const QString &pStFileName, const QString &pStFileExt, QString &pStArchivoError);
    // True when the file exists and cannot be opened for reading and writing
    // with an exclusive lock (someone holds it, or it may not be written).
    bool ArchivoenUso(const QString &pStFileName) const;

    // ---- Flag log (sequence/UGnLibreBanderas.cpp) ----

    // Prepares the flags: creates the folder of the flag file, points the
    // module's SQuery components at pDataBase, makes the flag query on
    // DBGnLibre, keeps a program and user code already set (the program
    // otherwise from the host executable's name), takes the process date and
    // opens the flag file for appending, held with the exclusive lock until
    // CerrarBanderas (waiting up to kEsperaArchivoMs for another holder,
    // then EInOutError 32). gBoBanderasAbierto is true once it is open.
    void InicBanderas(const QString &pStArchivoBanderas, suite::SDatabase &pDataBase, const QString &pStCodUsua,
                      TDateTime pDtFecProc);
    // One line in the flag file (written through at once), then a GN_DLOGF
    // row numbered by GenerarRMT for [company, "GN_DLOGF", "RMT_FLAG"]. A
    // failed write raises EInOutError before anything reaches the database;
    // a failed insert leaves a gap in the numbers.
    void GenerarBandera(const QString &pStMenBand);
    // Closes the flag file, then clears gBoBanderasAbierto and frees the
    // flag query. A failed close raises EInOutError and leaves both as they
    // were (the file itself is let go); the next call clears them. The times
    // are not used.
    void CerrarBanderas(TDateTime pDtHorInic, TDateTime pDtHorFina);

    // ---- Calendar arithmetic (calendar/UGnLibreCalendario.cpp) ----
    //
    // Two calendars: "A", the civil Gregorian calendar, and "C", the
    // commercial calendar of 30-day months and 360-day years, in which the
    // 31st does not count and the last day of February counts as the 30th.
    // Calendar and selector codes compare exactly; unit codes fold a-z to
    // upper case. Day counts and amounts are 16-bit and wrap as such.

    // Days from start to end, both counted. "A": |end - start| in whole days
    // + 1, in either order. "C": the commercial count (negative when the end
    // is before the start). Any other code, or an empty one: 0.
    std::int16_t DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin, const QString &pStTipoDeCalentario) const;
    // As DiasEntre, but "A" is signed (end - start + 1) and "C" limits the
    // start with ValidarLimFecCalComInic (a February start keeps its day).
    std::int16_t DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                                 const QString &pStTipoDeCalentario) const;
    // Adds pSmCantidad units "D" days, "S" weeks, "M" months or "A"/"Y" years
    // (after one day more when pBoAjusteUnDia). Months and years clamp the
    // day through EncodeDateC and give midnight; days and weeks keep the time.
    // Any other unit raises "Unidad de Tiempo inválida para la función SumaAFecha".
    TDateTime SumaAFecha(std::int16_t pSmCantidad, QChar pChUnidad, TDateTime pTDFecha, bool pBoAjusteUnDia) const;
    // As SumaAFecha; with unit "D" and calendar "C" the days added skip every
    // 31st met between the date and the date + n.
    TDateTime SumaAFechaComerc(std::int16_t pSmCantidad, QChar pChUnidad, TDateTime pTDFecha, bool pBoAjusteUnDia,
                               QChar pChTipoCalen) const;
    // Lenient encoding: months outside 1..12 roll into other years, the day
    // is clamped to the month's last day for February (EsBisiesto) and the
    // 30-day months. Still impossible dates raise rtl::EDateTimeError.
    TDateTime EncodeDateC(std::int16_t pSmAno, std::int16_t pSmMes, std::int16_t pSmDia) const;
    // Commercial limits of an end date: the last day of February and the
    // 31st become 30.
    void ValidarLimFecCalCom(std::uint16_t &pWoYear, std::uint16_t &pWoMonth, std::uint16_t &pWoDay) const;
    // Commercial limit of a start date: the 31st becomes 30.
    void ValidarLimFecCalComInic(std::uint16_t &pWoYear, std::uint16_t &pWoMonth, std::uint16_t &pWoDay) const;
    // Divisible by 4, with no century rule: 1900 and 2100 are leap years.
    bool EsBisiesto(std::uint16_t Year) const;
    std::uint16_t Year(TDateTime pTDFecha) const;
    std::uint16_t Month(TDateTime pTDFecha) const;
    std::uint16_t Day(TDateTime pTDFecha) const;
    TDateTime EneroPrimero(TDateTime pDTFecha) const;
    TDateTime DiciembreUltimo(TDateTime pDTFecha) const;
    TDateTime PrimerDiaDelMes(TDateTime pDTFecha) const;
    TDateTime UltimoDiaDelMes(TDateTime pDTFecha) const;
    // Full Spanish month name when pChTipo is "C", else the three-letter
    // abbreviation; empty for a month outside 1..12.
    QString NombreMes(std::int16_t pSmMes, QChar pChTipo) const;

    // ---- Elapsed time, time arithmetic, stopwatches (calendar/UGnLibreTiempo.cpp) ----

    // "<d>D:<h>H:<m>M:<s>S." from the elapsed milliseconds, truncated (never
    // rounded); an end before the start gives every part its own minus sign.
    QString TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina) const;
    // Adds to the time of day (the date is dropped): "H" hours, "M" minutes,
    // "S" seconds, "L" milliseconds; other units add nothing. Carries upwards
    // to the hours; an hour of 24 or more raises rtl::EDateTimeError.
    TDateTime SumaATiempo(std::int16_t pSmCantidad, QChar pChUnidad, TDateTime pTDTiempo) const;
    // Numbered stopwatches shared by every instance: "I" starts one and
    // returns Now, "R" returns the days since it was started (Now itself when
    // never started). Any other action raises "Accion inválida para la
    // función Cronometro".
    TDateTime Cronometro(std::uint8_t pByCronometro, QChar pChAccion) const;
    void IniciarCronometro(std::uint8_t pByCronometro) const;
    TDateTime GetTiempoCronometro(std::uint8_t pByCronometro) const;

    // ---- Rounding, number and text formatting (calendar/UGnLibreNumeros.cpp) ----

    // Rounds to a multiple of 10^pSmPotenciaDiez, halves up; a negative
    // number rounds as its magnitude (-2.5 to -3).
    Extended RedondearFloat(Extended pExNumero, std::int16_t pSmPotenciaDiez) const;
    // Rounds to a multiple of the unit in the given direction; a whole
    // quotient is not moved. A negative quotient rounds as its magnitude
    // (trPorArriba away from zero). A unit of 0 leaves the number as it is.
    Extended RedondearValor(Extended pNumeroARedondear, std::int32_t pNumeroDeRedondeo,
                            TTipoRedondeo pTipoRedondeo) const;
    // Two decimals after rounding the digits behind the second decimal to
    // one digit: 12.3449 gives 12.35.
    Extended RedondearVenez(Extended pExNumero) const;
    // The number as the mask shows it, read back; raises rtl::EConvertError
    // when the mask's text is no number (thousands separators).
    Extended FormatearFloat(const QString &pStFormato, Extended pExNumero) const;
    // FormatFloat of Value when it is a number, else of Default.
    QString FormatFloatDef(const QString &Format, const Variant &Value, Extended Default) const;
    // FloatToStr with the first comma turned into a full stop.
    QString FStFormatearFlotante(Extended PExValFlot) const;
    // Integer digits, the separator, then exactly pSmDecimales digits, halves
    // away from zero; fewer than one decimal gives the rounded integer alone.
    QString FormatearNumero(Extended pExNumero, const QString &pStSeparador, std::int16_t pSmDecimales) const;
    // Fits a text to exactly pSmLongitud characters: truncation "D" keeps the
    // left part, "I" the right part; justification "D" fills in front, "I"
    // behind. Any other code, where it is needed, gives an empty text.
    QString CorregirLongitud(std::int16_t pSmLongitud, const QString &pStCadena, QChar pChTruncamiento,
                             QChar pChRelleno, QChar pChJustificacion) const;
    // FormatDateTime with the whole mask lower-cased first (A-Z only).
    QString FormatearFecha(TDateTime pTDFecha, const QString &pStFormato) const;
    // Whether the value converts to a date; errors other than a variant
    // conversion error pass on.
    bool EsFecha(const Variant &pVrFecha) const;
    // Whether the value converts to a double; never raises.
    bool EsNumero(const Variant &pVrNumero) const;
    // The intersection of two ranges by the Variant comparison, (Null, Null)
    // when they do not meet.
    TArrayVar IntersecRangNum(const Variant &pVrRango1Izq, const Variant &pVrRango1Der, const Variant &pVrRango2Izq,
                              const Variant &pVrRango2Der) const;

    // ---- Error report (log/UGnLibreReporte.cpp) ----

    // The error report: the client-side list, then the log rows of the run,
    // under the company's header; Letter portrait.
    report::TReport *RptErrores = nullptr;
    // Its datasets, by the names the template uses: "CdsRptErrores",
    // "QryGnDloge" and "QryGnEmpre" (the caller's company dataset).
    report::TReportDataSet *frxDtsErrorres = nullptr;
    report::TReportDataSet *frxDtsGnDloge = nullptr;
    report::TReportDataSet *frxDtsGnEmpre = nullptr;

    // Fetches the log rows of the company gSmCodigoEmpresa and the log number
    // pInSessionID ("DtsPGnDloge" on pQryGnEmpre's application server) and
    // shows the report anew in the preview the form assigned. pBoCliente
    // changes nothing. Errors of the server reach the caller; the report is
    // then not shown.
    void GenerarRptError(std::int32_t pInSessionID, suite::SClientDataSet *pQryGnEmpre, bool pBoCliente);
    // The same report written to the PDF file pStArchivo instead of shown
    // (a run without a screen); the same errors reach the caller.
    void ExportarRptError(std::int32_t pInSessionID, suite::SClientDataSet *pQryGnEmpre, const QString &pStArchivo);
    // Appends the TEX_EROR texts of a data packet to CdsRptErrores, in packet
    // order, each cut to the list's 1024 characters. Raises the packet
    // loader's error for a malformed packet, the field error for a packet
    // without TEX_EROR, the dataset error when the list is not open; rows
    // appended before a failure stay.
    void CopiarErrores(const QString &pStErrores);
    // The report's variables: gStCodUsua, gStNomProg (the program code),
    // gStTituloReporte ("Reporte Errores" for a title of one blank) and
    // gStRptDefinicion; any other name leaves Value untouched.
    void RptErroresGetValue(const QString &VarName, Variant &Value);

    // What a simulated run would send, one row per notice, under the same
    // header titled "Avisos que se Enviarían" with pStDefinicion below;
    // shown anew in the form's preview. Rows are simple HTML.
    report::TReport *RptAvisos = nullptr;
    data::TClientDataSet *CdsRptAvisos = nullptr;
    report::TReportDataSet *frxDtsAvisos = nullptr;
    void GenerarRptAvisos(const QStringList &pSlAvisos, const QString &pStDefinicion,
                          suite::SClientDataSet *pQryGnEmpre);

private:
    void createReportComponents();
    QString m_stDefinicionAvisos;
    // GenerarRptError's data: the company dataset bound and the run's log rows fetched.
    void CargarRptError(std::int32_t pInSessionID, suite::SClientDataSet *pQryGnEmpre);

private:
    void createComponents();
    // The message without the drivers' bracketed prefixes and "dbo.".
    QString QuitarPrefijosError(const QString &pStMenErro) const;
    QString textoCodigo(const Variant &pVaCodigo) const;
    void grabarLogBase(const QString &texto, bool cortar);
    void abrirListaErrores();
    void reConsultar(data::TDataSet &query, data::TParams &params, variant::VariantArray values, bool force);

    bool gBoCacheLogErrores = false;
};

// The single instance, created by the module's load entry point.
extern TDtmGnLibre *DtmGnLibre;
