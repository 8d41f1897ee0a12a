// The deadline report's template: the weeks' chart, the groups by state, and its owner-only PDF.
#include "RptPlazos.h"
#include "ReportParts_p.h"

#include "suite/Product.h"
#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"

#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

#include <cmath>

using namespace Qt::StringLiterals;
using variant::Variant;
using namespace reportparts;

namespace {

// Loads the contracts near their end date from the server and lays them out as a printable report,
// as PDF or as plain text lines. Cargar fills m_plazos and must run first, since the counts, the
// warning and the template are worked out from those rows without asking the server again. armar
// then builds the page header, the weekly chart and one pair of bands per state. The list from
// Estados ties these together: its order is that of the chart's series, of the counts and of the
// groups.
constexpr double kMargin = 10;
constexpr double kWidth = kCartaAncho - 2 * kMargin;

// The one date format for the text lines and the report's cells; only the chart's bar labels use
// another.
QString fecha(rtl::TDateTime value)
{
    return rtl::FormatDateTime(u"yyyy-mm-dd"_s, value);
}

// Employee codes travel as doubles; the "0" format writes them as whole numbers, so 10000012 gives
// "10000012" with no decimals or exponent.
QString codigo(double value)
{
    return rtl::FormatFloat(u"0"_s, value);
}

} // namespace

// The letters must equal the first character of EST_PLAZ. Groups and chart series come only from
// this list, so a new state needs an entry here before its contracts can show in either. The
// position matters too: armar uses it as the index into each bar's values.
const std::vector<TRptPlazos::Estado> &TRptPlazos::Estados()
{
    // Built on the first call and kept for the program's life, so callers may hold the reference.
    static const std::vector<Estado> estados = {
        {u'V', u"plazo vencido"_s, QColor(0xc6, 0x28, 0x28)},
        {u'D', u"en duda"_s, QColor(0xef, 0x6c, 0x00)},
        {u'P', u"pendiente"_s, QColor(0xf9, 0xa8, 0x25)},
        {u'T', u"preavisado tarde"_s, QColor(0x6a, 0x1b, 0x9a)},
        {u'A', u"preavisado a tiempo"_s, QColor(0x2e, 0x7d, 0x32)},
        {u'N', u"no requiere preaviso"_s, QColor(0x9e, 0x9e, 0x9e)},
    };
    return estados;
}

TRptPlazos::TRptPlazos(QObject *owner)
    : QObject(owner)
{
}

TRptPlazos::~TRptPlazos() = default;

// The old rows are cleared only after Open has succeeded, so a refusal by the server leaves the
// previous report's data in place.
void TRptPlazos::Cargar(suite::SDCOMConnection &connection, std::int16_t empresa, const QString &nombreEmpresa,
                        int horizonte)
{
    suite::SClientDataSet plazos;
    plazos.setName(u"QryNmPlazo"_s);
    plazos.setProviderName(u"DtsPNmPlazo"_s);
    plazos.setRemoteServer(&connection);
    plazos.Params().CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput).setAsSmallInt(empresa);
    plazos.Params().CreateParam(data::ftInteger, u"PIN_DIA_HORI"_s, data::ptInput).setAsInteger(horizonte);
    plazos.Open();

    m_plazos.clear();
    m_empresa = nombreEmpresa;
    m_horizonte = horizonte;
    // The day is fixed once per load, so the header's range and the chart's weeks agree even if
    // the report is built after midnight.
    m_hoy = rtl::Date();
    const auto cadena = [&plazos](const QString &name) { return plazos.FieldByName(name).AsString().trimmed(); };
    for (plazos.First(); !plazos.Eof(); plazos.Next()) {
        Plazo p;
        p.empleado = plazos.FieldByName(u"COD_EMPL"_s).AsFloat();
        // The outer trim removes the joining space when either the name or the surname is empty.
        p.nombre = QString(cadena(u"NOM_EMPL"_s) + u' ' + cadena(u"APE_EMPL"_s)).trimmed();
        p.contrato = cadena(u"NRO_CONT"_s);
        p.cargo = cadena(u"NOM_CARG"_s);
        p.jefe = cadena(u"NOM_JEFE"_s);
        p.vence = plazos.FieldByName(u"FEC_VENC"_s).AsDateTime();
        p.limite = plazos.FieldByName(u"FEC_LIMI"_s).AsDateTime();
        p.diasRestantes = plazos.FieldByName(u"DIA_REST"_s).AsInteger();
        p.diasPreaviso = plazos.FieldByName(u"DIA_PREA"_s).AsInteger();
        const QString estado = cadena(u"EST_PLAZ"_s);
        // An empty state becomes a null QChar, which equals none of the letters in Estados;
        // testing first also keeps at(0) off an empty string.
        p.estado = estado.isEmpty() ? QChar() : estado.at(0);
        p.textoEstado = cadena(u"DES_PLAZ"_s);
        // A null date leaves the optional empty, which Linea and armar read as no accepted notice.
        if (!plazos.FieldByName(u"FEC_PREA"_s).IsNull())
            p.preaviso = plazos.FieldByName(u"FEC_PREA"_s).AsDateTime();
        const QString avisos = plazos.FieldByName(u"DET_AVIS"_s).AsString();
        // Empty parts are dropped, so a trailing line break does not add a blank message and an
        // empty field gives an empty list.
        p.avisos = avisos.split(u'\n', Qt::SkipEmptyParts);
        // Only an explicit "N" turns this off; an empty field counts as sent to the employee.
        p.avisoAlEmpleado = cadena(u"AVI_EMPL"_s) != u"N";
        m_plazos.push_back(std::move(p));
    }
    plazos.Close();
    // The template was built over the old rows, so it is dropped; a reference obtained earlier
    // from Reporte is no longer valid after this.
    m_reporte.reset();
}

// Counts over all loaded rows, including contracts that fall in none of the chart's weeks.
int TRptPlazos::Conteo(QChar estado) const
{
    int n = 0;
    for (const Plazo &p : m_plazos)
        n += p.estado == estado ? 1 : 0;
    return n;
}

// The setting belongs to the company but comes repeated on the rows, so the first row with it off
// decides. With no contracts loaded there is nothing to tell it from, and the result is empty.
QString TRptPlazos::Advertencia() const
{
    for (const Plazo &p : m_plazos) {
        if (!p.avisoAlEmpleado) {
            return u"Atención: la configuración de avisos de vencimiento de la empresa no envía el aviso al buzón del "
                   u"empleado; ningún contrato puede quedar preavisado."_s;
        }
    }
    return QString();
}

QString TRptPlazos::Linea(const Plazo &p)
{
    // Padding to 21 columns lines up the dates: the longest text in Estados, "no requiere
    // preaviso", has 20 characters. A longer text from the server is not cut, it only pushes the
    // rest to the right.
    QString line = p.textoEstado.leftJustified(21) + u" vence "_s + fecha(p.vence);
    if (p.estado != u'N')
        line += u"  último día "_s + fecha(p.limite);
    // Days left are shown only while notice is pending, for example " (faltan 5 días)". The other
    // states show the acceptance date if there is one, so an expired deadline without notice gets
    // neither.
    if (p.estado == u'P')
        line += u" (faltan "_s + QString::number(p.diasRestantes) + u" días)"_s;
    else if (p.preaviso)
        line += u" (aceptado el "_s + fecha(*p.preaviso) + u')';
    line += u"  "_s + codigo(p.empleado) + u' ' + p.nombre + u", contrato "_s + p.contrato;
    return line;
}

// Each call builds the template again, so keep the returned reference instead of calling twice for
// the same report.
report::TReport &TRptPlazos::Reporte()
{
    armar();
    return *m_reporte;
}

void TRptPlazos::armar()
{
    report::TReport &rpt = nuevaPlantilla(m_reporte, m_fuentes, u"RptPlazos"_s, kMargin);

    const rtl::TDateTime hasta = m_hoy + m_horizonte;
    // The rule's text quotes a single number of days, taken from the first row; it is 0 when
    // nothing was loaded.
    const int diasPreaviso = m_plazos.empty() ? 0 : m_plazos.front().diasPreaviso;

    report::TReportBand &header = rpt.addBand(report::TBandKind::PageHeader, u"PageHeader1"_s, 26);
    text(header, u"MemEmpresa"_s, QRectF(0, 0, 150, 6), m_empresa, arial(11, true));
    text(header, u"MemTitulo"_s, QRectF(0, 6, 150, 5), u"Plazos de Preaviso"_s, arial(10, true));
    text(header, u"MemDefinicion"_s, QRectF(0, 11, 170, 4),
         u"Contratos a término fijo que vencen del "_s + fecha(m_hoy) + u" al "_s + fecha(hasta) + u" ("_s
             + QString::number(m_horizonte) + u" días)"_s,
         arial(8));
    text(header, u"MemPagina"_s, QRectF(160, 0, kWidth - 160, 4), u"Página [PAGE#] de [TOTALPAGES#]"_s, arial(7))
        .alignment = Qt::AlignRight | Qt::AlignTop;
    text(header, u"MemFecha"_s, QRectF(160, 4, kWidth - 160, 4), u"[DATE] [TIME]"_s, arial(7)).alignment =
        Qt::AlignRight | Qt::AlignTop;
    // Each column starts where the one before ends (0 + 58 = 58, 58 + 34 = 92, up to 176) and the
    // last takes the remaining width. The table of cells further down repeats these positions, so
    // a change here must be made there as well, or headings and values drift apart.
    const struct
    {
        double left, width;
        QString title;
    } columnas[] = {{0, 58, u"Empleado, contrato"_s},  {58, 34, u"Cargo"_s},
                    {92, 36, u"Jefe inmediato"_s},     {128, 18, u"Vence"_s},
                    {146, 18, u"Último día"_s},        {164, 12, u"Días"_s},
                    {176, kWidth - 176, u"Preaviso"_s}};
    for (const auto &c : columnas) {
        report::TReportMemo &memo = text(header, u"MemCol"_s + c.title, QRectF(c.left, 20, c.width, 5), c.title,
                                         arial(7, true));
        memo.frame.bottom = true;
        memo.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    }

    // The weeks ahead: contracts ending each week, by state.
    report::TReportBand &title = rpt.addBand(report::TBandKind::Title, u"Semanas"_s, 92);
    // Keeps the chart and its explanatory texts together on one page.
    title.allowSplit = false;
    report::TReportChart &chart = title.add<report::TReportChart>(u"GrfSemanas"_s, QRectF(0, 7, kWidth, 68));
    chart.frame = report::TFrame::all(0.2);
    chart.frame.color = QColor(0x9e, 0x9e, 0x9e);
    for (const Estado &e : Estados())
        chart.series.push_back({e.texto, e.color});
    // Today and the horizon's last day both count, so the days to cover are horizon + 1, rounded
    // up to whole weeks. With 60 days that is 67 / 7 = 9 weeks for 61 days; with 6 it is one week
    // and with 7 it is two. At least one bar is drawn.
    const int semanas = std::max(1, (m_horizonte + 7) / 7);
    for (int s = 0; s < semanas; ++s) {
        report::TReportChart::Bar bar;
        // One slot per state, in the same order as the series added above.
        bar.values.assign(Estados().size(), 0);
        const rtl::TDateTime desde = m_hoy + 7 * s;
        bar.label = rtl::FormatDateTime(u"dd/mm"_s, desde);
        int total = 0;
        int aTiempo = 0;
        for (const Plazo &p : m_plazos) {
            // The time of day is dropped before comparing, and the week excludes its upper end, so
            // a contract falls in one bar at most. For s = 1 the bar takes days 7 to 13 from
            // today; day 14 belongs to the next.
            if (std::floor(p.vence) < desde || std::floor(p.vence) >= desde + 7)
                continue;
            for (std::size_t k = 0; k < Estados().size(); ++k) {
                if (Estados()[k].codigo == p.estado)
                    bar.values[k] += 1;
            }
            ++total;
            // Covered means notice given in time or none required, the same meaning the rule's
            // text below explains.
            aTiempo += p.estado == u'A' || p.estado == u'N' ? 1 : 0;
        }
        // The note reads covered/total, such as "3/5"; a week without contracts has no note.
        if (total > 0)
            bar.note = QString::number(aTiempo) + u'/' + QString::number(total);
        chart.bars.push_back(std::move(bar));
    }
    text(title, u"MemSemanas"_s, QRectF(0, 1, kWidth, 5),
         u"Contratos que vencen cada semana (desde el día indicado); sobre cada barra, los cubiertos de cuántos"_s,
         arial(8, true));
    QStringList conteos;
    for (const Estado &e : Estados())
        conteos.append(e.texto + u": "_s + QString::number(Conteo(e.codigo)));
    text(title, u"MemConteos"_s, QRectF(0, 77, kWidth, 4),
         u"Contratos: "_s + QString::number(m_plazos.size()) + u" — "_s + conteos.join(u", "_s), arial(8));
    // This memo may grow, because the warning is appended to the rule when there is one.
    text(title, u"MemRegla"_s, QRectF(0, 82, kWidth, 8),
         u"Cubiertos: preavisados a tiempo o sin preaviso requerido. Último día de preaviso = vencimiento − "_s
             + QString::number(diasPreaviso)
             + u" días calendario (Código Sustantivo del Trabajo, art. 46). Cuenta el aviso aceptado por el servidor "
               u"de correo en el buzón del empleado; la copia al jefe no es aviso al empleado. Los contratos de 30 "
               u"días o menos no requieren preaviso. "_s
             + Advertencia(),
         arial(7))
        .stretch = true;

    // One group per state: a heading and its contracts.
    const std::vector<data::TFieldDef> camposGrupo = {memoField(u"TITULO"_s)};
    // The values of each row below are pushed in exactly this order, and the cells find them by
    // these names.
    const std::vector<data::TFieldDef> campos = {memoField(u"EMPLEADO"_s), memoField(u"CARGO"_s),  memoField(u"JEFE"_s),
                                                 memoField(u"VENCE"_s),    memoField(u"LIMITE"_s), memoField(u"DIAS"_s),
                                                 memoField(u"PREAVISO"_s), memoField(u"AVISOS"_s)};
    for (const Estado &e : Estados()) {
        std::vector<data::RecordValues> filas;
        for (const Plazo &p : m_plazos) {
            if (p.estado != e.codigo)
                continue;
            // The column shows the acceptance date if there is one, "se renueva" for an expired
            // deadline without it, and stays blank otherwise.
            QString preaviso;
            if (p.preaviso)
                preaviso = fecha(*p.preaviso);
            else if (p.estado == u'V')
                preaviso = u"se renueva"_s;
            const QString avisos = p.avisos.isEmpty() ? u"Sin avisos registrados."_s : p.avisos.join(u"\n"_s);
            filas.push_back({Variant(codigo(p.empleado) + u' ' + p.nombre + u"\nContrato "_s + p.contrato),
                             Variant(p.cargo), Variant(p.jefe), Variant(fecha(p.vence)),
                             Variant(p.estado == u'N' ? QString() : fecha(p.limite)),
                             Variant(p.estado == u'N' ? QString() : QString::number(p.diasRestantes)),
                             Variant(preaviso), Variant(avisos)});
        }
        // A state without contracts adds neither datasets nor bands, so no empty heading is
        // printed.
        if (filas.empty())
            continue;
        const QString nombre = QString(e.codigo);
        auto *grupo = new TDatosReporte(this);
        // A dataset of a single record, which makes the heading band print once. Its title reads
        // like "EN DUDA (3 contratos)". The count must be taken here, before the rows are moved
        // into the detail dataset.
        grupo->abrir(camposGrupo,
                     {{Variant(e.texto.toUpper() + u" ("_s + QString::number(filas.size())
                               + (filas.size() == 1 ? u" contrato)"_s : u" contratos)"_s))}});
        auto *detalle = new TDatosReporte(this);
        detalle->abrir(campos, std::move(filas));
        // The names as QStrings: a deduced pair would keep the string builder
        // and its references to temporaries.
        const std::pair<TDatosReporte *, QString> fuentes[] = {{grupo, u"Grupo"_s + nombre},
                                                               {detalle, u"Plazos"_s + nombre}};
        // The user name is what bands and expressions refer to: state V gives "GrupoV" and
        // "PlazosV". The bands below build the same names, so all these places must change
        // together.
        for (const auto &[dataSet, userName] : fuentes) {
            auto *fuente = new report::TReportDataSet(this);
            fuente->setUserName(userName);
            fuente->setDataSet(dataSet);
            rpt.addDataSet(fuente);
            m_fuentes.push_back(fuente);
            m_fuentes.push_back(dataSet);
        }

        report::TReportBand &cabeza = rpt.addBand(report::TBandKind::MasterData, u"Grupo"_s + nombre, 7);
        cabeza.dataSet = u"Grupo"_s + nombre;
        cabeza.allowSplit = false;
        report::TReportMemo &rotulo = text(cabeza, u"MemGrupo"_s + nombre, QRectF(0, 1.5, kWidth, 5),
                                           u"[Grupo"_s + nombre + u".\"TITULO\"]"_s, arial(8, true));
        // The heading's fill is derived from the state's chart colour, with Qt's factor 170 making
        // it 70% brighter.
        rotulo.fill = e.color.lighter(170);
        rotulo.alignment = Qt::AlignLeft | Qt::AlignVCenter;

        report::TReportBand &band = rpt.addBand(report::TBandKind::MasterData, u"Plazos"_s + nombre, 12);
        band.dataSet = u"Plazos"_s + nombre;
        band.stretch = true;
        // The opening half of a field expression, closed by each cell: for state V and the field
        // VENCE the result is [PlazosV."VENCE"].
        const QString ds = u"[Plazos"_s + nombre + u".\""_s;
        const struct
        {
            QString campo;
            double left, width;
        } celdas[] = {{u"EMPLEADO"_s, 0, 58},
                      {u"CARGO"_s, 58, 34},
                      {u"JEFE"_s, 92, 36},
                      {u"VENCE"_s, 128, 18},
                      {u"LIMITE"_s, 146, 18},
                      {u"DIAS"_s, 164, 12},
                      {u"PREAVISO"_s, 176, kWidth - 176}};
        for (const auto &c : celdas) {
            // The state's letter at the end keeps memo names distinct between groups, as in
            // "MemVENCEV" and "MemVENCED".
            report::TReportMemo &memo = text(band, u"Mem"_s + c.campo + nombre, QRectF(c.left, 0.5, c.width, 4),
                                             ds + c.campo + u"\"]"_s, arial(7.5));
            memo.stretch = true;
        }
        // The messages run below the cells across nearly the full width, one per line, and the
        // bottom rule closes the contract's entry.
        report::TReportMemo &avisos = text(band, u"MemAvisos"_s + nombre, QRectF(6, 8, kWidth - 6, 3.5),
                                           ds + u"AVISOS\"]"_s, arial(6.5));
        avisos.stretch = true;
        avisos.frame.bottom = true;
        avisos.frame.color = QColor(0xbd, 0xbd, 0xbd);
    }

    report::TReportBand &footer = rpt.addBand(report::TBandKind::PageFooter, u"PageFooter1"_s, 4);
    text(footer, u"MemProducto"_s, QRectF(0, 0, kWidth, 4), suite::productName() + u" — "_s + suite::productLine(),
         arial(7));
}

// Goes through Reporte, so the PDF shows the last loaded data in a newly built template, which
// replaces the one held before.
void TRptPlazos::ExportarPdf(const QString &archivo)
{
    exportarPdf(Reporte(), u"Plazos de Preaviso"_s, archivo, u"el reporte"_s);
}
