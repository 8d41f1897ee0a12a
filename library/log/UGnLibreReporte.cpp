// The error report: its template, its datasets and variables, and the
// loading of error texts handed over as a data packet.

#include "library/UGnLibre.h"

#include "suite/Product.h"

#include <QDate>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace {

// Letter portrait, 10 mm on every side: 195.9 mm of printable width.
constexpr double kPaperWidth = 215.9;
constexpr double kPaperHeight = 279.4;
constexpr double kMargin = 10;
constexpr double kPrintableWidth = kPaperWidth - 2 * kMargin;

// The shading of odd rows, as the platform writes colours (blue, green, red
// from the high byte down): 233 each.
constexpr std::uint32_t kOddRowColour = 15329769;

// The low byte is red and the third byte blue, the reverse of the usual RRGGBB order, so 255 gives
// pure red (255, 0, 0) and 16711680 gives pure blue.
QColor platformColour(std::uint32_t value)
{
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

report::TFont arial(double points, bool bold = false, bool italic = false)
{
    report::TFont font;
    font.family = u"Arial"_s;
    font.size = points;
    font.bold = bold;
    font.italic = italic;
    return font;
}

// Returns the memo just added to the band, so that a caller can set one more property, such as
// stretch or alignment, on the result of the call.
report::TReportMemo &text(report::TReportBand &band, const QString &name, const QRectF &rect, const QString &content,
                          const report::TFont &font)
{
    report::TReportMemo &memo = band.add<report::TReportMemo>(name, rect);
    memo.text = content;
    memo.font = font;
    return memo;
}

// The name in dataSet serves three purposes: it binds the band, completes the memo's name and
// forms the field expression. For CdsRptErrores the memo is MemCdsRptErrores and its text
// [CdsRptErrores."TXT_ERRO"]. It must therefore equal the user name given to the report dataset,
// not its object name, and the dataset must have a TXT_ERRO field.
void addSection(report::TReport &report, const QString &bandName, const QString &dataSet)
{
    report::TReportBand &band = report.addBand(report::TBandKind::MasterData, bandName, 5);
    band.dataSet = dataSet;
    // Band and memo both stretch, since 5 mm is only the starting height and an error text can run
    // over several lines.
    band.stretch = true;
    band.allowSplit = true;
    report::TReportMemo &row = text(band, u"Mem"_s + dataSet, QRectF(0, 0, kPrintableWidth, 5),
                                    u"["_s + dataSet + u".\"TXT_ERRO\"]"_s, arial(8));
    row.html = true;
    row.stretch = true;
    row.highlight = [](const report::TReportContext &context) -> std::optional<QColor> {
        if (context.line % 2 != 0)
            return platformColour(kOddRowColour);
        return std::nullopt;
    };
}

// "Errores-<company>-<date>.pdf": the code, never the company's name, goes
// into a file name.
QString exportName(const QString &kind, std::int16_t company)
{
    // The date is written with hyphens because slashes or colons would not be valid in every file
    // name. Two reports of the same kind and company on one day get the same name.
    return kind + u'-' + QString::number(company) + u'-' + QDate::currentDate().toString(u"yyyy-MM-dd"_s) + u".pdf"_s;
}

// Both reports share this header. The logo takes the first 40 mm, the company and title texts run
// from 40 to 160 mm, and page, date and time start at 170 mm. Bracketed QryGnEmpre fields come
// from the company dataset, while the gSt names are answered by each report's value handler, which
// is how one layout carries two different titles.
void addPageHeader(report::TReport &rpt)
{
    report::TReportBand &header = rpt.addBand(report::TBandKind::PageHeader, u"PageHeader1"_s, 25);
    header.stretch = true;
    report::TReportPicture &logo = header.add<report::TReportPicture>(u"PicLogo"_s, QRectF(0, 0, 40, 25));
    logo.dataSet = u"QryGnEmpre"_s;
    logo.field = u"BMP_REPO"_s;
    logo.center = true;
    logo.transparent = false;
    text(header, u"MemEmpresa"_s, QRectF(40, 3, 120, 5), u"[QryGnEmpre.\"NOM_EMPR\"]"_s, arial(10, true)).stretch =
        true;
    text(header, u"MemNit"_s, QRectF(110, 8, 50, 4), u"NIT: [QryGnEmpre.\"NIT_EMPR\"]"_s, arial(8, true));
    text(header, u"MemTitulo"_s, QRectF(40, 12, 120, 4), u"[gStTituloReporte]"_s, arial(8, true)).stretch = true;
    text(header, u"MemDefinicion"_s, QRectF(40, 16, 120, 4), u"[gStRptDefinicion]"_s, arial(8, true)).stretch = true;
    const Qt::Alignment middle = Qt::AlignLeft | Qt::AlignVCenter;
    text(header, u"MemPagina"_s, QRectF(170, 8, 26, 4), u"Página: [PAGE#]"_s, arial(6, true)).alignment = middle;
    text(header, u"MemFecha"_s, QRectF(170, 12, 26, 4), u"Fecha: [DATE]"_s, arial(6, true)).alignment = middle;
    text(header, u"MemHora"_s, QRectF(170, 16, 26, 4), u"Hora: [TIME]"_s, arial(6, true)).alignment = middle;
}

// The product texts are fixed when the template is built, while [gStNomProg] and [gStCodUsua] stay
// as expressions for the value handler to answer.
void addPageFooter(report::TReport &rpt)
{
    report::TReportBand &footer = rpt.addBand(report::TBandKind::PageFooter, u"PageFooter1"_s, 4);
    text(footer, u"MemPrograma"_s, QRectF(0, 0, 40, 4), suite::productName() + u": [gStNomProg]"_s, arial(8))
        .alignment = Qt::AlignRight | Qt::AlignTop;
    text(footer, u"MemUsuario"_s, QRectF(60, 0, 50, 4), u"Usuario: [gStCodUsua]"_s, arial(8));
    text(footer, u"MemProducto"_s, QRectF(110, 0, 50, 4), suite::productLine(), arial(8));
    text(footer, u"MemFabricante"_s, QRectF(160, 0, 36, 4), suite::productMaker(), arial(8, false, true));
}

} // namespace

// Builds both report templates once; the Generar and Exportar methods later only bind data and run
// them. CdsRptErrores, QryGnDloge and CdsRptAvisos must already be created, because their pointers
// are handed over here.
void TDtmGnLibre::createReportComponents()
{
    // The user name is the one the templates use in their bands and expressions; the object name
    // only identifies the component.
    const auto reportDataSet = [this](const QString &name, const QString &userName, data::TDataSet *dataSet) {
        auto *source = new report::TReportDataSet(this);
        source->setObjectName(name);
        source->setUserName(userName);
        source->setDataSet(dataSet);
        return source;
    };
    frxDtsErrorres = reportDataSet(u"frxDtsErrorres"_s, u"CdsRptErrores"_s, CdsRptErrores);
    frxDtsGnDloge = reportDataSet(u"frxDtsGnDloge"_s, u"QryGnDloge"_s, QryGnDloge);
    // GenerarRptError binds the caller's company dataset.
    frxDtsGnEmpre = reportDataSet(u"frxDtsGnEmpre"_s, u"QryGnEmpre"_s, nullptr);

    RptErrores = new report::TReport(this);
    RptErrores->setObjectName(u"RptErrores"_s);
    report::TReport &rpt = *RptErrores;
    rpt.paperSize = QSizeF(kPaperWidth, kPaperHeight);
    rpt.margins = QMarginsF(kMargin, kMargin, kMargin, kMargin);
    rpt.variables = {{u" Globales"_s, u"gStCodUsua"_s},       {u" Globales"_s, u"gStDateFormat"_s},
                     {u" Globales"_s, u"gStNomProg"_s},       {u" Globales"_s, u"gStRptDefinicion"_s},
                     {u" Globales"_s, u"gStTituloReporte"_s}, {u" Reporte"_s, u"gSmCodEmpr"_s}};
    rpt.addDataSet(frxDtsErrorres);
    rpt.addDataSet(frxDtsGnDloge);
    rpt.addDataSet(frxDtsGnEmpre);
    rpt.setOnGetValue([this](const QString &name, Variant &value) { RptErroresGetValue(name, value); });

    addPageHeader(rpt);
    // Errors copied in by CopiarErrores print first, followed by the log rows that CargarRptError
    // reads.
    addSection(rpt, u"MasterData1"_s, u"CdsRptErrores"_s);
    addSection(rpt, u"MasterData2"_s, u"QryGnDloge"_s);

    addPageFooter(rpt);

    // What a simulation would send: the same page, one section.
    frxDtsAvisos = reportDataSet(u"frxDtsAvisos"_s, u"CdsRptAvisos"_s, CdsRptAvisos);
    RptAvisos = new report::TReport(this);
    RptAvisos->setObjectName(u"RptAvisos"_s);
    report::TReport &avisos = *RptAvisos;
    // Page setup and variables are copied from the error report, so that one has to be configured
    // before this point.
    avisos.paperSize = rpt.paperSize;
    avisos.margins = rpt.margins;
    avisos.variables = rpt.variables;
    avisos.addDataSet(frxDtsAvisos);
    // The company dataset is shared by both reports: whichever was run last decides what it is
    // bound to, so each run binds it again.
    avisos.addDataSet(frxDtsGnEmpre);
    // Only the title and the definition differ from the error report; other names, such as the
    // user and the program, go on to the common handler.
    avisos.setOnGetValue([this](const QString &name, Variant &value) {
        if (name == u"gStTituloReporte")
            value = Variant(u"Avisos que se Enviarían"_s);
        else if (name == u"gStRptDefinicion")
            value = Variant(m_stDefinicionAvisos);
        else
            RptErroresGetValue(name, value);
    });
    addPageHeader(avisos);
    addSection(avisos, u"MasterData1"_s, u"CdsRptAvisos"_s);
    addPageFooter(avisos);
}

void TDtmGnLibre::GenerarRptError(std::int32_t pInSessionID, suite::SClientDataSet *pQryGnEmpre, bool pBoCliente)
{
    Q_UNUSED(pBoCliente);
    CargarRptError(pInSessionID, pQryGnEmpre);
    RptErrores->exportFileName = exportName(u"Errores"_s, gSmCodigoEmpresa);
    RptErrores->ShowReport();
}

// Takes the same data as GenerarRptError but writes straight to the given path, so exportFileName
// plays no part. The report is prepared first because the export writes the prepared pages.
void TDtmGnLibre::ExportarRptError(std::int32_t pInSessionID, suite::SClientDataSet *pQryGnEmpre,
                                   const QString &pStArchivo)
{
    CargarRptError(pInSessionID, pQryGnEmpre);
    RptErrores->PrepareReport();
    RptErrores->ExportToPdf(pStArchivo);
}

// Common loading step for showing and exporting. It leaves CdsRptErrores alone, so errors copied
// in beforehand still appear in the report.
void TDtmGnLibre::CargarRptError(std::int32_t pInSessionID, suite::SClientDataSet *pQryGnEmpre)
{
    frxDtsGnEmpre->setDataSet(pQryGnEmpre);
    // The log query borrows the caller's connection; without a company dataset both links are
    // cleared.
    QryGnDloge->setRemoteServer(pQryGnEmpre != nullptr ? pQryGnEmpre->RemoteServer() : nullptr);
    QryGnDloge->setAppServer(pQryGnEmpre != nullptr ? pQryGnEmpre->AppServer() : nullptr);
    // Closed before the parameters change, so that Open fetches this session's rows instead of
    // keeping those of an earlier one.
    QryGnDloge->Close();
    QryGnDloge->Params().ParamByName(u"PSM_COD_EMPR"_s).setAsSmallInt(gSmCodigoEmpresa);
    QryGnDloge->Params().ParamByName(u"PIN_RMT_LOGP"_s).setAsInteger(pInSessionID);
    QryGnDloge->Open();
}

// Each call replaces the previous notices, unlike CopiarErrores, which adds to what is there. An
// empty list gives a report without notice rows.
void TDtmGnLibre::GenerarRptAvisos(const QStringList &pSlAvisos, const QString &pStDefinicion,
                                   suite::SClientDataSet *pQryGnEmpre)
{
    // EmptyDataSet works on an active dataset, so the first call has to create it instead.
    if (CdsRptAvisos->Active())
        CdsRptAvisos->EmptyDataSet();
    else
        CdsRptAvisos->CreateDataSet();
    for (const QString &aviso : pSlAvisos) {
        CdsRptAvisos->Append();
        CdsRptAvisos->FieldByName(u"TXT_ERRO"_s).setAsString(aviso);
        CdsRptAvisos->Post();
    }
    // Kept in a member because the report's value handler reads it while ShowReport runs; it must
    // be set before that.
    m_stDefinicionAvisos = pStDefinicion;
    frxDtsGnEmpre->setDataSet(pQryGnEmpre);
    RptAvisos->exportFileName = exportName(u"Avisos"_s, gSmCodigoEmpresa);
    RptAvisos->ShowReport();
}

// Moves the TEX_EROR texts of a packet into TXT_ERRO of CdsRptErrores. Rows accumulate over calls:
// packets of 3 and 2 errors leave 5 rows. CdsRptErrores is not opened or emptied here, so it has
// to be active before a packet with rows arrives.
void TDtmGnLibre::CopiarErrores(const QString &pStErrores)
{
    if (CdsRptErrorAux->Active())
        CdsRptErrorAux->EmptyDataSet();
    CdsRptErrorAux->setXMLData(pStErrores);
    // Looked up once, at the first row, and reused for the rest; a packet without rows never needs
    // it.
    data::TField *target = nullptr;
    for (CdsRptErrorAux->First(); !CdsRptErrorAux->Eof(); CdsRptErrorAux->Next()) {
        // Read before appending, so that a packet without the field leaves
        // no half-made row behind.
        const QString error = CdsRptErrorAux->FieldByName(u"TEX_EROR"_s).AsString();
        CdsRptErrores->Append();
        if (target == nullptr)
            target = &CdsRptErrores->FieldByName(u"TXT_ERRO"_s);
        target->setAsString(error);
        CdsRptErrores->Post();
    }
}

// A name without a branch leaves Value as it came. A title of exactly one space stands for no
// title and becomes "Reporte Errores", whereas an empty title is printed empty. gStNomProg is
// answered with the program code.
void TDtmGnLibre::RptErroresGetValue(const QString &VarName, Variant &Value)
{
    if (VarName == u"gStCodUsua")
        Value = Variant(gStCodUsua);
    else if (VarName == u"gStNomProg")
        Value = Variant(gStCodProg);
    else if (VarName == u"gStTituloReporte")
        Value = Variant(gStTituloRpt == u" " ? u"Reporte Errores"_s : gStTituloRpt);
    else if (VarName == u"gStRptDefinicion")
        Value = Variant(gStRptDefinicion);
}
