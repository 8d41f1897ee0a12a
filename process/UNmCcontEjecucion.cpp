// The form's run: its start, its wait on the worker thread, its stop, its outcome and the controls it locks.
#include "UNmCcont.h"
#include "UNmCcont_p.h"

#include "DNmCcont.h"

#include "library/UGnLibre.h"
#include "platform/com/RunRequest.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Application.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Gauge.h"
#include "platform/variant/Variant.h"
#include "progress/UEstProc.h"
#include "suite/SessionGlobals.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <memory>

using namespace Qt::StringLiterals;
using variant::Variant;
using nmccont::guarded;

void TFrmNmCcont::BitBtnAceptaClick(QObject *Sender)
{
    Q_UNUSED(Sender);
    // A click that reaches the handler during a run (the start button is
    // disabled then) starts nothing.
    if (m_enEjecucion)
        return;
    TEjecucion ejecucion(*this);
    // The module may be unloaded while the run is waited for: after the
    // wait the form is used only when it is still there.
    const QPointer<TFrmNmCcont> self(this);

    gDtHorInic = rtl::Now();
    try {
        CapturarParametros();
    } catch (const std::exception &) {
        // A probation run has no dates: the ones kept from before go.
    }
    const auto empresa = static_cast<std::int16_t>(ui::Application->Tag());
    const bool simulacion = BoSimular;
    m_empresaEjecucion = empresa;
    // The run's log is the company's: its report ("Errores") reads it so.
    DtmGnLibre->gSmCodigoEmpresa = empresa;
    DtmGnLibre->InicLog();
    DtmGnLibre->LimpiarLogErrores(*DCOMCnction, empresa, gInSessionID, gStCodiUsua, gStNombProg);
    // A stop asked of an earlier run that could not clean up must not stop
    // this one.
    DtmGnLibre->LimpiarRegistroProc(*DCOMCnction, empresa, gInSessionID, gStCodiUsua, gStNombProg);
    InicializarEstado(GgePorProc, gInCantReg, LblNomEmpl, LblEllapsed, LblItemActual, nullptr, false);
    const variant::OleVariant dataIn = ArmarDataIn();

    // Made here, on the user-interface thread, it takes the session now.
    auto hilo = std::make_unique<TThLiquidador>(true);
    hilo->setPriority(rtl::TThreadPriority::tpHigher);
    hilo->SetDataIn(dataIn);
    hilo->Start();

    PgeProceso->setCurrentWidget(TbsProgreso);
    BitBtnDetener->setEnabled(true);
    // The run has started: a display that cannot be refreshed is told like
    // a refresh of the monitor's timer, and the run is waited for all the
    // same.
    guarded([this] { BitBtnActualizarClick(BitBtnActualizar); });

    std::exception_ptr error;
    try {
        // Painting, the monitor's timer and the clerk's input go on; the
        // thread sleeps between them.
        hilo->WaitForProcessingMessages();
        if (self.isNull())
            return;
        BitBtnDetener->setEnabled(false);
        const rtl::TDateTime fin = rtl::Now();
        if (hilo->FatalException())
            throw rtl::Exception(hilo->FatalMessage());
        if (simulacion) {
            separarSimulacion(hilo->Errores());
        } else {
            registrarErrores(hilo->Errores());
            m_avisos.clear();
            m_carpetaAvisos.clear();
        }
        ejecucion.restaurarComo(BitBtnAvisos, simulacion);
        const QString tiempo = u"Tiempo Total de Liquidación: "_s + DtmGnLibre->TimeEllapsed(gDtHorInic, fin) + u'\r';
        const bool conErrores = hilo->Resultado() != 0;
        if (hilo->Detenido()) {
            // What the stopped run reported is in "Errores".
            ejecucion.restaurarComo(BitBtnErrores, true);
            ui::Application->MessageBox(tiempo + u"Proceso Detenido a Petición del Usuario: "_s
                                            + QString::number(std::max(0, hilo->Procesados())) + u" de "_s
                                            + QString::number(gInCantReg) + u" empleados procesados."_s,
                                        TituloMensajes(), MB_OK | MB_ICONWARNING);
        } else if (simulacion) {
            ejecucion.restaurarComo(BitBtnErrores, conErrores);
            QString texto = tiempo + u"Simulación Terminada: no se envió ni se registró ningún aviso."_s + u'\r'
                + QString::number(m_avisos.size()) + u" avisos se enviarían: ver \"Avisos\"."_s;
            if (conErrores)
                texto += u'\r' + u"Con errores: ver \"Errores\"."_s;
            ui::Application->MessageBox(texto, TituloMensajes(),
                                        MB_OK | (conErrores ? MB_ICONERROR : MB_ICONINFORMATION));
        } else if (conErrores) {
            ejecucion.restaurarComo(BitBtnErrores, true);
            ui::Application->MessageBox(tiempo + u"Proceso Terminado con Errores. Ver Detalle."_s, TituloMensajes(),
                                        MB_OK | MB_ICONERROR);
        } else {
            ejecucion.restaurarComo(BitBtnErrores, false);
            ui::Application->MessageBox(tiempo + u"Proceso Terminado Exitosamente."_s, TituloMensajes(),
                                        MB_OK | MB_ICONINFORMATION);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self.isNull())
        return;

    BitBtnDetener->setEnabled(false);
    PgeProceso->setCurrentWidget(TbsGrdEmpl);
    // The register is deleted next: nothing is left to show until the next
    // run starts the monitor again.
    FinalizarEstado();
    hilo.reset();
    // Its error is the one the clerk sees. A call a restarted server cut is
    // sent again by the library itself.
    DtmGnLibre->LimpiarRegistroProc(*DCOMCnction, empresa, gInSessionID, gStCodiUsua, gStNombProg);
    if (error)
        std::rethrow_exception(error);
}

void TFrmNmCcont::BitBtnDetenerClick(QObject *Sender)
{
    Q_UNUSED(Sender);
    if (!m_enEjecucion)
        return;
    variant::VariantArray args{Variant(std::int32_t(m_empresaEjecucion)), Variant(gInSessionID),
                               Variant::fromOleStr(QString())};
    if (DCOMCnction->AppServer().Invoke(u"DetenerProceso"_s, args).toInteger() != 0)
        throw rtl::Exception(u"No se pudo detener el proceso: "_s + args[2].toString());
    // Asked once; the run ends after the employee in hand.
    BitBtnDetener->setEnabled(false);
    LblEllapsed->setText(LblEllapsed->text() + u" (deteniendo...)"_s);
}

void TFrmNmCcont::separarSimulacion(const QString &pStErrores)
{
    static const QString kSeEnviaria = u"Se enviaría: "_s;
    static const QString kConCarta = u" (con carta)"_s;
    static const QString kCarpeta = u"Vista previa de los mensajes: "_s;
    m_avisos.clear();
    m_carpetaAvisos.clear();
    QStringList resto;
    const QStringList lineas = pStErrores.split(QRegularExpression(u"\r\n|\r|\n"_s), Qt::SkipEmptyParts);
    for (const QString &linea : lineas) {
        if (linea.startsWith(kSeEnviaria)) {
            // Names and subjects are the clerks' texts: shown, never read as marks.
            QString aviso = linea.mid(kSeEnviaria.size());
            const bool carta = aviso.endsWith(kConCarta);
            if (carta)
                aviso.chop(kConCarta.size());
            const int asunto = aviso.indexOf(u": "_s, aviso.indexOf(u", destinatario "_s));
            const QString quien = asunto < 0 ? aviso : aviso.left(asunto);
            const QString que = asunto < 0 ? QString() : aviso.mid(asunto + 2);
            m_avisos.append(quien.toHtmlEscaped() + u": <b>"_s + que.toHtmlEscaped() + u"</b> — "_s
                            + (carta ? u"con carta"_s : u"sin carta"_s));
        } else if (linea.startsWith(kCarpeta)) {
            m_carpetaAvisos = linea.mid(kCarpeta.size());
        } else if (!linea.startsWith(u"Simulación: "_s)) {
            resto.append(linea);
        }
    }
    registrarErrores(resto.join(u"\r\n"_s));
}

void TFrmNmCcont::registrarErrores(const QString &pStErrores)
{
    if (pStErrores.isEmpty())
        return;
    // One entry per line the server wrote (one per failure): the list's
    // entries hold 1024 characters, which a whole run's text would pass.
    const QStringList lineas = pStErrores.split(QRegularExpression(u"\r\n|\r|\n"_s), Qt::SkipEmptyParts);
    for (const QString &linea : lineas) {
        if (!rtl::Trim(linea).isEmpty())
            DtmGnLibre->GrabarLogQ2Cli(linea);
    }
}

void TFrmNmCcont::BitBtnActualizarClick(QObject *Sender)
{
    Q_UNUSED(Sender);
    RefrescarEstado(DCOMCnction, static_cast<std::int16_t>(ui::Application->Tag()), gInSessionID, GgePorProc,
                    LblNomEmpl, LblEllapsed, LblItemActual, gDtHorInic, nullptr, QString());
}

void TFrmNmCcont::CapturarParametros()
{
    if (ChkPerAdap->isChecked()) {
        gBoPerAdap = true;
        gInCantReg = DtmNmCcont->QryNmEmple->RecordCount();
        gStSqlPrinc = DtmNmCcont->QryNmEmple->CommandText();
    } else {
        gBoPerAdap = false;
        gInCantReg = 0;
        gStSqlPrinc.clear();
    }
    if (ChkPerVenc->isChecked()) {
        gBoPerVenc = true;
        gInCantReg = DtmNmCcont->QryNmEmple2->RecordCount();
        gStSqlPrinc = DtmNmCcont->QryNmEmple2->CommandText();
    } else {
        gBoPerVenc = false;
        gStSqlPrinc.clear();
    }
    gDtFecDesd = rtl::StrToDate(EdtFecDesd->text());
    gDtFecHast = rtl::StrToDate(EdtFecHast->text());
}

variant::OleVariant TFrmNmCcont::ArmarDataIn() const
{
    const com::RunRequest request{.statement = gStSqlPrinc,
                                  .probation = gBoPerAdap,
                                  .expiry = gBoPerVenc,
                                  .from = gDtFecDesd,
                                  .to = gDtFecHast,
                                  .processNumber = gInSessionID,
                                  .simulate = BoSimular};
    return variant::OleVariant(request.toArgs());
}

TFrmNmCcont::TEjecucion::TEjecucion(TFrmNmCcont &form)
    : m_form(&form)
{
    if (form.m_enEjecucion)
        throw rtl::Exception(u"El proceso ya está en ejecución"_s);
    form.m_enEjecucion = true;
    // What the run is made of stays as it was started: the company (and the
    // session's company the worker logs in with), the list, its dates and
    // the run switch.
    // The reports too: they are of the last run until this one ends, and
    // any of them would cover the progress page.
    for (QWidget *control : std::initializer_list<QWidget *>{
             form.BitBtnAcepta, form.BitBtnProceso, form.cmbEmpresa, form.ChkPerAdap, form.ChkPerVenc, form.EdtFecDesd,
             form.ZFDesde, form.EdtFecHast, form.ZFHasta, form.ChkSimular, form.BitBtnErrores, form.BitBtnAvisos,
             form.BitBtnPlazos, form.SpnHorizonte})
        m_controls.emplace_back(control, control->isEnabled());
    // All states first: a date picker follows its edit.
    for (const auto &entry : m_controls)
        setState(form, entry.first, false);
}

void TFrmNmCcont::TEjecucion::restaurarComo(QWidget *control, bool enabled)
{
    for (auto &entry : m_controls) {
        if (entry.first == control)
            entry.second = enabled;
    }
}

void TFrmNmCcont::TEjecucion::setState(TFrmNmCcont &form, QWidget *control, bool enabled)
{
    // The date edits take the colour of their state, as everywhere.
    if (auto *edit = qobject_cast<QLineEdit *>(control); edit == form.EdtFecDesd || edit == form.EdtFecHast)
        form.setEditEnabled(*edit, enabled);
    else
        control->setEnabled(enabled);
}

TFrmNmCcont::TEjecucion::~TEjecucion()
{
    // A form freed during the run (the module unloaded) has nothing to put back.
    if (m_form.isNull())
        return;
    for (const auto &[control, enabled] : m_controls) {
        if (!control.isNull())
            setState(*m_form, control, enabled);
    }
    m_form->m_enEjecucion = false;
}
