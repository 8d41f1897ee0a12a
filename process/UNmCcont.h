// TFrmNmCcont, the module's only window "Envío de Correos Contratos": the two lists, the run, progress and errors.
#pragma once

#include "ThLiquidador.h"

#include "suite/FrmFormaProcesos.h"

#include "platform/rtl/DateTime.h"
#include "platform/variant/Variant.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

class QCheckBox;
class QEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QComboBox;
class QSpinBox;
class QStackedWidget;
class TRptConstancia;
class TRptPlazos;

namespace data {
class TDataSource;
} // namespace data

namespace ui {
class TDBGrid;
class TGauge;
class TZsFecha;
} // namespace ui

// The module's only window, "Envío de Correos Contratos": chooses one of
// the two candidate lists, loads it, runs the process and shows its
// progress and errors. Its layout comes from UNmCcont.ui.
//
// The constructor builds the form and runs FormCreate, which logs in
// through the base form; a refused login raises from the constructor.
// DtmNmCcont and DtmGnLibre must exist before the form.
//
// The handlers raise rtl::Exception like the platform's; where Qt calls
// them (clicks, focus changes, picked dates) the form catches the error
// and shows it through ui::Application->ShowException.
class TFrmNmCcont : public suite::TFrmFormaProcesos
{
    Q_OBJECT

public:
    explicit TFrmNmCcont(QWidget *parent = nullptr);
    ~TFrmNmCcont() override;

    // Filled by the run.
    rtl::TDateTime gDtHorInic = 0;
    bool gBoPerAdap = false;
    bool gBoPerVenc = false;
    rtl::TDateTime gDtFecDesd = 0;
    rtl::TDateTime gDtFecHast = 0;
    std::int32_t gInCantReg = 0;
    QString gStSqlPrinc;

    // Controls on the base's ScBFrm (children of ScBFrmContent).
    QLabel *LBL1 = nullptr;
    QLabel *LBL2 = nullptr;
    QCheckBox *ChkPerAdap = nullptr;
    QCheckBox *ChkPerVenc = nullptr;
    QLineEdit *EdtFecDesd = nullptr;
    ui::TZsFecha *ZFDesde = nullptr;
    QLineEdit *EdtFecHast = nullptr;
    ui::TZsFecha *ZFHasta = nullptr;
    // Two pages, no tabs: TbsGrdEmpl (the list) and TbsProgreso (a run).
    QStackedWidget *PgeProceso = nullptr;
    QWidget *TbsGrdEmpl = nullptr;
    ui::TDBGrid *TDBEmpleados = nullptr;
    QWidget *TbsProgreso = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *BitBtnActualizar = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *LblNomEmpl = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *LblEllapsed = nullptr;
    QLabel *LblItemActual = nullptr;
    ui::TGauge *GgePorProc = nullptr;
    // Buttons on the base's PnlOkCancel, beside BitBtnAcepta.
    QPushButton *BitBtnProceso = nullptr;
    QPushButton *BitBtnErrores = nullptr;
    // "Plazos de Preaviso" of the company on screen, for the contracts
    // ending within SpnHorizonte days.
    QPushButton *BitBtnPlazos = nullptr;
    QSpinBox *SpnHorizonte = nullptr;
    TRptPlazos *RptPlazos = nullptr;
    // "&Detener" beside "Actualizar": enabled while a run waits.
    QPushButton *BitBtnDetener = nullptr;
    // "Av&isos" after the buttons: what the last simulation would send.
    QPushButton *BitBtnAvisos = nullptr;
    // "Constancia de Preaviso" of the contract chosen among those of the
    // last "Plazos de Preaviso".
    QWidget *PnlConstancia = nullptr; // in the preview's tool bar
    QComboBox *CmbConstancia = nullptr;
    QPushButton *BitBtnConstancia = nullptr;
    TRptConstancia *RptConstancia = nullptr;
    // The probation list (DtmNmCcont->QryNmEmple) and the contract-expiry
    // list (DtmNmCcont->QryNmEmple2); the grid shows one of them.
    data::TDataSource *DtsFrm2 = nullptr;
    data::TDataSource *DtsFrm3 = nullptr;

    // Points the base's data source and ZSDBQbe1 at DtmNmCcont->QryNmCcont,
    // sets the program code, logs in (base), then gives DtmGnLibre the log
    // identity and report title and registers both data modules for the
    // report preview. Raises what the base's login raises.
    void FormCreate(QObject *Sender) override;
    // Base handler, then centres PnlOkCancel on the form's width.
    void FormResize(QObject *Sender) override;
    // Base handler (stores the company in the application's Tag and makes
    // it the session's), then the company of DtmGnLibre's log follows it as
    // a 16-bit code. A list loaded for the company before is emptied and the
    // start button disabled: only a list of the company shown is run.
    void cmbEmpresaChange(QObject *Sender) override;
    void ObjectMouseEnter(QObject *Sender) override;

    // Centres BitBtnActualizar on PgeProceso's width.
    void PgeProcesoResize(QObject *Sender);
    // Period boxes: each unchecks the other, disables the start button and
    // disables and empties (probation) or enables (contract expiry) the date
    // edits and pickers. Neither looks at its own box's state.
    void ChkPerAdapClick(QObject *Sender);
    void ChkPerVencClick(QObject *Sender);
    // A date edit was left: a text that is neither blank nor a date under
    // the regional short date and time formats is emptied and raises
    // rtl::Exception "Fecha Invalida".
    void EdtFecDesdExit(QObject *Sender);
    void EdtFecHastExit(QObject *Sender);
    // A date was picked: its text goes into the edit, unchecked.
    void ZFDesdeClick(QObject *Sender);
    void ZFHastaClick(QObject *Sender);
    // The start button is enabled exactly when the probation list has rows.
    void DtsFrm2StateChange(QObject *Sender);
    // "&Cargar Datos": loads the list of the checked box into the grid and
    // enables the start button when it has rows. The contract-expiry list
    // raises rtl::Exception "Debe Ingresar las fechas Desde y Hasta del
    // proceso" for a blank date and "Rango de Fechas Invalida" when the end
    // is before the start, before anything is loaded; errors of the
    // conversion, of ReConsultar and of the server pass through. It is a
    // list of whole days: a date typed with a time of day loads for its day,
    // and the edit is rewritten to show that day, which the run sends.
    // Changing a date afterwards disables the start button until the list
    // is loaded again (or the date put back).
    void BitBtnprocesoClick(QObject *Sender);
    // The run: the selection is locked (TEjecucion), this session's error
    // log emptied, the monitor started with the list's count, and a
    // TThLiquidador sends DataIn to "Procesar"; the progress page shows
    // while the form waits for it, events handled. Then the server's error
    // lines go to the client-side list, a box tells the total time and
    // whether the run ended with errors (and "Errores" is enabled) or
    // without (disabled), and, however the run ended, the list page comes
    // back, the monitor's timer stops and the run's register rows are
    // deleted. The thread's fatal error is raised after that clean-up,
    // whose own error comes first. Errors before the thread starts (the
    // log or the monitor) stop the run there. A form freed during the wait
    // (the module unloaded) is not touched again.
    void BitBtnAceptaClick(QObject *Sender);
    // The error report of the last run in the form's preview area: the
    // client-side list, then the run's rows of GN_DLOGE. A company change
    // disables it: the report belongs to the run that made it.
    void BitBtnErroresClick(QObject *Sender);
    // The report "Plazos de Preaviso" of the company on screen in the
    // form's preview area, read anew from the server.
    void BitBtnPlazosClick(QObject *Sender);
    // Asks the server ("DetenerProceso" on the form's own connection) to
    // stop the run after the employee in hand; what was sent stays sent
    // and recorded. The completion box then tells how far the run went.
    void BitBtnDetenerClick(QObject *Sender);
    // The report "Avisos que se Enviarían" of the last simulation: each
    // notice it built (employee, recipient, subject, with or without a
    // letter), under the preview folder's name.
    void BitBtnAvisosClick(QObject *Sender);
    // The last simulation's notices, as the report shows them.
    const QStringList &AvisosSimulados() const { return m_avisos; }
    // The constancia of CmbConstancia's contract in the preview area.
    void BitBtnConstanciaClick(QObject *Sender);
    // One refresh of the progress display (RefrescarEstado with the form's
    // connection, the company and session, the progress controls and the
    // run's start); nothing before the first run.
    void BitBtnActualizarClick(QObject *Sender);

    // The run's input for "Procesar" from the run's fields (CapturarParametros
    // fills them): [statement, probation, contract expiry, date from, date
    // to, session number, the byte 1, the base's run switch].
    variant::OleVariant ArmarDataIn() const;

    // While a run is in progress: the start button, "&Cargar Datos", the
    // company selector, the list's selection and the run switch are
    // disabled, and come back as they were when the run ends however it
    // ends. The start handler refuses to begin while EnEjecucion().
    class TEjecucion
    {
    public:
        explicit TEjecucion(TFrmNmCcont &form);
        ~TEjecucion();
        TEjecucion(const TEjecucion &) = delete;
        TEjecucion &operator=(const TEjecucion &) = delete;
        // The state a control takes when the run ends, in place of its own.
        void restaurarComo(QWidget *control, bool enabled);

    private:
        static void setState(TFrmNmCcont &form, QWidget *control, bool enabled);
        QPointer<TFrmNmCcont> m_form;
        std::vector<std::pair<QPointer<QWidget>, bool>> m_controls;
    };
    bool EnEjecucion() const { return m_enEjecucion; }

protected:
    // Copies the selection into the run's fields; raises the date
    // conversion's error, the fields not yet set keeping their values.
    void CapturarParametros();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The probation list: the notice configuration "A" of the company
    // gives the working days; without it the list keeps its rows.
    void CargarAdaptacion();
    // The contract-expiry list for the typed dates, when the company has a
    // configuration "T"; the list is left open in any case.
    void CargarVencimiento();
    // Calendar days to walk from today ("N" forwards, "A" backwards, today
    // included) until pInDias working days ("S" in the company's calendar)
    // are passed; 0 for another direction or pInDias <= 0. A day without a
    // calendar row is not a working day. Raises rtl::Exception when 366
    // days in a row hold no working day, since the walk would never end.
    std::int32_t ContarDiasCalendario(std::int32_t pInDias, const QString &pStDireccion);
    // The company's calendar: whether `day` is a working day ("S").
    bool EsDiaLaborable(rtl::TDateTime day);

    // The server's error text into the client-side list, a line an entry.
    void registrarErrores(const QString &pStErrores);
    // A simulation's text: the notices it would send (for its report), the
    // preview folder, and the rest for the client-side list.
    void separarSimulacion(const QString &pStErrores);

    // The date check of both exit handlers.
    void validarFecha(QLineEdit &edit);
    void setEditEnabled(QLineEdit &edit, bool enabled);
    // A click whose press moved the focus out of a date edit that failed
    // its check ends there: no button stays pressed.
    void abandonPress();

    // Design anchors: a control whose right edge keeps its distance to its
    // parent's right edge.
    struct RightAnchor
    {
        QWidget *control;
        int margin;
    };
    void anchorRight(QWidget *control, int parentDesignWidth);
    void applyAnchors(const QWidget *parent);
    std::vector<RightAnchor> m_anchors;

    // A date edit changed after the contract-expiry list was loaded.
    void fechaCambiada();
    // The date texts the contract-expiry list on the grid was loaded for.
    QString m_fechaDesdeCargada;
    QString m_fechaHastaCargada;
    bool m_enEjecucion = false;
    std::int16_t m_empresaEjecucion = 0;
    QStringList m_avisos;
    QString m_carpetaAvisos;
};

// The single instance, created by the module's load entry point.
extern TFrmNmCcont *FrmNmCcont;
