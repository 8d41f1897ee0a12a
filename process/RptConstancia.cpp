// The constancia's template and its load from "ConstanciaAviso", previewed or written to an owner-only PDF.
#include "RptConstancia.h"
#include "ReportParts_p.h"

#include "suite/Product.h"
#include "suite/SDCOMConnection.h"

#include "platform/com/AppServer.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

#include <QTextDocumentFragment>

using namespace Qt::StringLiterals;
using variant::Variant;
using namespace reportparts;

namespace {

// Fetches the record of one contract's notice from the server, turns it into ready-to-print
// strings, and lays these out as a report. Cargar has to succeed first: it fills m_datos and
// m_mensajes and drops the old report. Reporte and ExportarPdf then build the template afresh from
// those strings through armar, without asking the server again. The strings reach the page as
// dataset rows that the template names by column, so the column lists and the order in which
// Cargar stores its values must agree.
constexpr double kMargin = 15;
// The printable width: 215.9 − 2 × 15 = 185.9 mm.
constexpr double kWidth = kCartaAncho - 2 * kMargin;

QString fecha(const Variant &value)
{
    return value.isEmptyOrNull() ? QString() : rtl::FormatDateTime(u"yyyy-mm-dd"_s, value.toDate());
}

// In this pattern nn stands for the minutes and mm for the month.
QString momento(const Variant &value)
{
    return value.isEmptyOrNull() ? QString() : rtl::FormatDateTime(u"yyyy-mm-dd hh:nn:ss"_s, value.toDate());
}

QString textoDe(const Variant &value)
{
    return value.isEmptyOrNull() ? QString() : value.toString();
}

// Values are matched to these names by position, so the order is that of m_datos in Cargar; the
// names also appear in the memo expressions in armar.
const QStringList kCamposContrato = {u"EMPRESA"_s, u"EMPLEADO"_s, u"CONTRATO"_s,
                                     u"PLAZOS"_s,  u"ESTADO"_s,   u"VEREDICTO"_s};
const QStringList kCamposMensaje = {u"TITULO"_s, u"PRUEBA"_s, u"CARTA"_s};

} // namespace

TRptConstancia::TRptConstancia(QObject *owner)
    : QObject(owner)
{
}

TRptConstancia::~TRptConstancia() = default;

void TRptConstancia::Cargar(suite::SDCOMConnection &connection, double empleado, const QString &contrato)
{
    // Three arguments: the employee and contract go in as one array, while the second and third
    // are slots read after the call, for the result and the error text.
    variant::VariantArray args{variant::VarArrayOf({Variant(empleado), Variant::fromOleStr(contrato)}), Variant(),
                               Variant::fromOleStr(QString())};
    // A non-zero result throws before any member is assigned, so the previously loaded record
    // stays as it was.
    if (connection.AppServer().Invoke(u"ConstanciaAviso"_s, args).toInteger() != 0)
        throw rtl::Exception(args[2].toString());
    const Variant &a = args[1];
    const QString nit = textoDe(a.at(1));
    // The "0" format prints the identification as a whole number, without decimals or exponent.
    const QString empleadoTexto = rtl::FormatFloat(u"0"_s, a.at(2).toDouble()) + u' ' + textoDe(a.at(3));
    QString contratoTexto = u"Contrato "_s + textoDe(a.at(4)) + u" a término fijo, del "_s + fecha(a.at(7)) + u" al "_s
        + fecha(a.at(8));
    if (!textoDe(a.at(5)).isEmpty())
        contratoTexto += u"\nCargo: "_s + textoDe(a.at(5));
    if (!textoDe(a.at(6)).isEmpty())
        contratoTexto += u"\nJefe inmediato: "_s + textoDe(a.at(6));
    m_estado = textoDe(a.at(12));
    // The first character is taken only when there is one; an empty code gives a null QChar.
    m_codigo = textoDe(a.at(11)).isEmpty() ? QChar() : textoDe(a.at(11)).at(0);
    m_veredicto = textoDe(a.at(14));
    // One entry for each name in kCamposContrato, in that order. The deadline is not calculated
    // here: expiry date, last day and number of days are three separate values from the server,
    // printed side by side.
    m_datos = {textoDe(a.at(0)) + (nit.isEmpty() ? QString() : u" — NIT "_s + nit),
               empleadoTexto,
               contratoTexto,
               u"Fecha de vencimiento: "_s + fecha(a.at(8)) + u"\nÚltimo día para preavisar: "_s + fecha(a.at(10))
                   + u" (vencimiento − "_s + QString::number(a.at(9).toInteger()) + u" días calendario)"_s
                   + (a.at(13).isEmptyOrNull() ? QString() : u"\nPreaviso aceptado el: "_s + fecha(a.at(13))),
               u"Estado: "_s + m_estado,
               m_veredicto};
    m_mensajes.clear();
    const Variant &mensajes = a.at(15);
    // Anything other than an array counts as no messages, and armar then prints a line saying so.
    const int total = mensajes.isArray() ? mensajes.arrayLength() : 0;
    for (int i = 0; i < total; ++i) {
        const Variant m = mensajes.at(i);
        // The numbering starts at 1: of two messages, the first is headed "Mensaje 1 de 2".
        const QString titulo = u"Mensaje "_s + QString::number(i + 1) + u" de "_s + QString::number(total) + u": "_s
            + textoDe(m.at(0)) + u" ("_s + textoDe(m.at(1)) + u"), "_s + textoDe(m.at(2));
        QStringList prueba;
        prueba << u"Destinatario: "_s + textoDe(m.at(0)) + u" ("_s + textoDe(m.at(1)) + u')';
        prueba << u"Registrado: "_s + momento(m.at(3));
        prueba << u"Entregado al servidor de correo: "_s
                + (m.at(4).isEmptyOrNull() ? u"no se entregó"_s : momento(m.at(4)));
        prueba << u"Aceptado: "_s + (m.at(5).isEmptyOrNull() ? u"sin confirmar"_s : momento(m.at(5)));
        prueba << u"Respuesta del servidor: "_s + (textoDe(m.at(6)).isEmpty() ? u"ninguna"_s : textoDe(m.at(6)));
        prueba << u"Identificador del mensaje: <"_s + textoDe(m.at(7)) + u'>';
        prueba << u"SHA-256 del mensaje entregado: "_s
                + (textoDe(m.at(8)).isEmpty() ? u"no se archivó"_s : textoDe(m.at(8)));
        if (!textoDe(m.at(9)).isEmpty())
            prueba << u"Copia archivada: "_s + textoDe(m.at(9));
        // A single attempt is not mentioned; the line appears from the second on.
        if (m.at(12).toInteger() > 1)
            prueba << u"Intentos: "_s + QString::number(m.at(12).toInteger());
        // Element 11 tells whether the letter is HTML. If so it is reduced to plain text, or its
        // tags would be printed as content.
        QString carta = textoDe(m.at(10));
        if (m.at(11).toBoolean())
            carta = QTextDocumentFragment::fromHtml(carta).toPlainText();
        // Tested after the conversion, so HTML that holds no text also gets this notice.
        if (carta.isEmpty())
            carta = u"(sin copia archivada del texto)"_s;
        // The three strings follow the order of kCamposMensaje, and armar reads them by index.
        m_mensajes.push_back({titulo, prueba.join(u'\n'), u"Texto de la carta:\n"_s + carta});
    }
    // Destroys the report built from the earlier data, so a reference obtained from Reporte before
    // this load is no longer valid.
    m_reporte.reset();
}

// Every call builds a new report and destroys the previous one, so a reference must not be kept
// across calls.
report::TReport &TRptConstancia::Reporte()
{
    armar();
    return *m_reporte;
}

void TRptConstancia::armar()
{
    report::TReport &rpt = nuevaPlantilla(m_reporte, m_fuentes, u"RptConstancia"_s, kMargin);

    // Makes one named source for the template: memo columns from `campos`, and rows whose values
    // follow the same order.
    const auto fuente = [this, &rpt](const QString &nombre, const QStringList &campos,
                                     std::vector<data::RecordValues> filas) {
        std::vector<data::TFieldDef> defs;
        for (const QString &c : campos)
            defs.push_back(memoField(c));
        auto *datos = new TDatosReporte(this);
        datos->abrir(std::move(defs), std::move(filas));
        auto *reporte = new report::TReportDataSet(this);
        // This is the name the template uses, as in [Contrato."EMPRESA"] or in a band's dataSet.
        reporte->setUserName(nombre);
        reporte->setDataSet(datos);
        rpt.addDataSet(reporte);
        // The wrapper goes in before the dataset it reads, because nuevaPlantilla deletes in this
        // order and the reader has to go first.
        m_fuentes.push_back(reporte);
        m_fuentes.push_back(datos);
    };
    data::RecordValues fila;
    for (const QString &d : m_datos)
        fila.push_back(Variant(d));
    fuente(u"Contrato"_s, kCamposContrato, {fila});
    std::vector<data::RecordValues> filas;
    for (const std::vector<QString> &m : m_mensajes)
        filas.push_back({Variant(m[0]), Variant(m[1]), Variant(m[2])});
    fuente(u"Mensajes"_s, kCamposMensaje, std::move(filas));

    report::TReportBand &header = rpt.addBand(report::TBandKind::PageHeader, u"PageHeader1"_s, 12);
    text(header, u"MemTitulo"_s, QRectF(0, 0, 140, 7), u"Constancia de Preaviso"_s, arial(14, true));
    // The page boxes use what the title leaves free: 185.9 − 140 = 45.9 mm, aligned to the right
    // margin.
    text(header, u"MemPagina"_s, QRectF(140, 0, kWidth - 140, 4), u"Página [PAGE#] de [TOTALPAGES#]"_s, arial(7))
        .alignment = Qt::AlignRight | Qt::AlignTop;
    text(header, u"MemFecha"_s, QRectF(140, 4, kWidth - 140, 4), u"Emitida: [DATE] [TIME]"_s, arial(7)).alignment =
        Qt::AlignRight | Qt::AlignTop;

    report::TReportBand &datos = rpt.addBand(report::TBandKind::Title, u"Datos"_s, 48);
    datos.stretch = true;
    const struct
    {
        QString campo;
        double top, height;
        report::TFont font;
    } celdas[] = {{u"EMPRESA"_s, 0, 6, arial(11, true)}, {u"EMPLEADO"_s, 8, 6, arial(10, true)},
                  {u"CONTRATO"_s, 14, 5, arial(9)},      {u"PLAZOS"_s, 21, 5, arial(9)},
                  {u"ESTADO"_s, 28, 6, arial(10, true)}, {u"VEREDICTO"_s, 34, 6, arial(10)}};
    for (const auto &c : celdas) {
        // For EMPRESA this yields a memo called MemEMPRESA with the text [Contrato."EMPRESA"].
        report::TReportMemo &memo = text(datos, u"Mem"_s + c.campo, QRectF(0, c.top, kWidth, c.height),
                                         u"[Contrato.\""_s + c.campo + u"\"]"_s, c.font);
        // Heights are minimums: CONTRATO has a 5 mm box but can hold three lines once position and
        // boss are present.
        memo.stretch = true;
    }
    report::TReportMemo &regla = text(
        datos, u"MemRegla"_s, QRectF(0, 41, kWidth, 5),
        u"Código Sustantivo del Trabajo, art. 46: el contrato a término fijo se renueva por un término igual si "
        u"ninguna de las partes avisa por escrito su terminación con la antelación indicada. Cuenta el aviso "
        u"aceptado por el servidor de correo en el buzón del empleado; las copias al jefe no son preaviso al "
        u"empleado. El SHA-256 identifica los bytes exactos del mensaje entregado; su copia se conserva en el "
        u"archivo del servidor."_s,
        arial(7));
    regla.stretch = true;
    regla.frame.bottom = true;

    report::TReportBand &mensajes = rpt.addBand(report::TBandKind::MasterData, u"Mensajes"_s, 30);
    // Ties the band to the "Mensajes" source, so it prints once for each message.
    mensajes.dataSet = u"Mensajes"_s;
    mensajes.stretch = true;
    // A message starts on a new page rather than leave its heading alone.
    mensajes.allowSplit = false;
    report::TReportMemo &titulo = text(mensajes, u"MemMensaje"_s, QRectF(0, 3, kWidth, 5), u"[Mensajes.\"TITULO\"]"_s,
                                       arial(9, true));
    titulo.stretch = true;
    titulo.fill = QColor(0xe8, 0xea, 0xf6);
    text(mensajes, u"MemPrueba"_s, QRectF(0, 9, kWidth, 8), u"[Mensajes.\"PRUEBA\"]"_s, arial(8)).stretch = true;
    report::TReportMemo &carta = text(mensajes, u"MemCarta"_s, QRectF(0, 19, kWidth, 8), u"[Mensajes.\"CARTA\"]"_s,
                                      arial(8));
    carta.stretch = true;
    carta.frame = report::TFrame::all(0.2);
    carta.frame.color = QColor(0xbd, 0xbd, 0xbd);
    carta.paddingX = 2;
    carta.paddingY = 1.5;

    // With no rows the message band prints nothing, so a closing band states that the log is
    // empty.
    if (m_mensajes.empty()) {
        report::TReportBand &nada = rpt.addBand(report::TBandKind::Summary, u"SinMensajes"_s, 8);
        text(nada, u"MemSinMensajes"_s, QRectF(0, 2, kWidth, 5), u"La bitácora no tiene mensajes de este preaviso."_s,
             arial(9));
    }

    report::TReportBand &footer = rpt.addBand(report::TBandKind::PageFooter, u"PageFooter1"_s, 4);
    text(footer, u"MemProducto"_s, QRectF(0, 0, kWidth, 4), suite::productName() + u" — "_s + suite::productLine(),
         arial(7));
}

// Builds its own report through Reporte, so no preview is needed beforehand.
void TRptConstancia::ExportarPdf(const QString &archivo)
{
    exportarPdf(Reporte(), u"Constancia de Preaviso"_s, archivo, u"la constancia"_s);
}
