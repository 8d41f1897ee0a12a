// The process form itself: its design laid out, the company chosen, the list's options and dates checked.
#include "UNmCcont.h"
#include "UNmCcont_p.h"

#include "ui_UNmCcont.h"

#include "DNmCcont.h"
#include "RptConstancia.h"
#include "RptPlazos.h"

#include "library/UGnLibre.h"
#include "platform/com/LoginRequest.h"
#include "platform/data/DataSet.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Colors.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Gauge.h"
#include "platform/variant/Variant.h"
#include "progress/UEstProc.h"
#include "suite/SessionGlobals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QFocusEvent>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <memory>
#include <initializer_list>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;
using variant::Variant;
using nmccont::guarded;

TFrmNmCcont *FrmNmCcont = nullptr;

namespace {

constexpr ui::TColor kEditDisabledColor = 0xE9E9E9;
constexpr ui::TColor kEditEnabledColor = ui::clWhite;
// The parents' widths in the design, from which the anchored controls keep
// their right margins.
constexpr int kWorkAreaDesignWidth = 695;
constexpr int kPageDesignWidth = 647;
constexpr int kGroupDesignWidth = 573;

// Arial of 11 pixels, as designed. Where it is not installed its metric
// twins come first, then a narrow face, so that the designed widths still
// hold the texts.
QFont designFont(bool bold)
{
    QFont font;
    font.setFamilies({u"Arial"_s, u"Liberation Sans"_s, u"Arimo"_s, u"DejaVu Sans Condensed"_s});
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

// The controls of a design container go onto the base form's own, at the
// same positions.
void moveChildren(QWidget &from, QWidget &to)
{
    const auto children = from.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        const bool hidden = child->isHidden();
        child->setParent(&to);
        child->setVisible(!hidden);
    }
}

// A label that shows what fits of its text, cut with an ellipsis, and the
// whole text as its tooltip when it is cut.
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        Q_UNUSED(event);
        const QRect room = contentsRect();
        const QString whole = text();
        const QString shown = fontMetrics().elidedText(whole, Qt::ElideRight, room.width());
        const QString tip = shown == whole ? QString() : whole;
        if (toolTip() != tip)
            setToolTip(tip);
        QPainter painter(this);
        style()->drawItemText(&painter, room, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

// The room the item counter keeps at the right of the employee's name.
constexpr int kItemCounterRoom = 96;

} // namespace

TFrmNmCcont::TFrmNmCcont(QWidget *parent)
    : suite::TFrmFormaProcesos(parent)
{
    if (DtmNmCcont == nullptr || DtmGnLibre == nullptr)
        throw rtl::Exception(u"Los módulos de datos del proceso deben crearse antes del formulario"_s);

    setObjectName(u"FrmNmCcont"_s);
    {
        Ui::TFrmNmCcont design;
        QWidget sheet;
        design.setupUi(&sheet);
        setWindowTitle(sheet.windowTitle());
        move(sheet.pos());

        LBL1 = design.LBL1;
        LBL2 = design.LBL2;
        ChkPerAdap = design.ChkPerAdap;
        ChkPerVenc = design.ChkPerVenc;
        EdtFecDesd = design.EdtFecDesd;
        ZFDesde = design.ZFDesde;
        EdtFecHast = design.EdtFecHast;
        ZFHasta = design.ZFHasta;
        PgeProceso = design.PgeProceso;
        TbsGrdEmpl = design.TbsGrdEmpl;
        TDBEmpleados = design.TDBEmpleados;
        TbsProgreso = design.TbsProgreso;
        Panel1 = design.Panel1;
        BitBtnActualizar = design.BitBtnActualizar;
        GroupBox2 = design.GroupBox2;
        Label3 = design.Label3;
        // The name takes the room the page has and is cut only where it
        // still does not fit.
        LblNomEmpl = new ElidedLabel(design.LblNomEmpl->text(), design.LblNomEmpl->parentWidget());
        LblNomEmpl->setObjectName(design.LblNomEmpl->objectName());
        LblNomEmpl->setGeometry(design.LblNomEmpl->geometry());
        LblNomEmpl->setAlignment(design.LblNomEmpl->alignment());
        delete design.LblNomEmpl;
        Label4 = design.Label4;
        LblEllapsed = design.LblEllapsed;
        LblItemActual = design.LblItemActual;
        GgePorProc = design.GgePorProc;
        BitBtnProceso = design.BitBtnProceso;
        BitBtnErrores = design.BitBtnErrores;

        moveChildren(*design.ScBFrm, *ScBFrmContent);
        moveChildren(*design.PnlOkCancel, *PnlOkCancel);
        // The design's panel holds the base's start button and run switch
        // and this form's buttons beside them.
        PnlOkCancel->resize(design.PnlOkCancel->width(), PnlOkCancel->height());
    }

    // "Plazos de Preaviso" beside "Errores", with its horizon in days.
    BitBtnPlazos = new QPushButton(u"Pla&zos"_s, PnlOkCancel);
    BitBtnPlazos->setObjectName(u"BitBtnPlazos"_s);
    BitBtnPlazos->setGeometry(BitBtnErrores->geometry().right() + 9, BitBtnErrores->y(), 83, BitBtnErrores->height());
    BitBtnPlazos->setStatusTip(u"Plazos de preaviso de los contratos que vencen en los próximos días"_s);
    SpnHorizonte = new QSpinBox(PnlOkCancel);
    SpnHorizonte->setObjectName(u"SpnHorizonte"_s);
    SpnHorizonte->setRange(1, 366);
    SpnHorizonte->setValue(TRptPlazos::kHorizonteDefecto);
    SpnHorizonte->setSuffix(u" días"_s);
    SpnHorizonte->setToolTip(u"Horizonte del reporte de plazos de preaviso"_s);
    SpnHorizonte->setGeometry(BitBtnPlazos->geometry().right() + 5, BitBtnPlazos->y() + 2, 70,
                              BitBtnPlazos->height() - 4);
    // The constancia is chosen among the contracts of the report on screen:
    // its controls live on the preview's row of options while "Plazos de
    // Preaviso" or a constancia shows.
    PnlConstancia = new QWidget(this);
    PnlConstancia->setObjectName(u"PnlConstancia"_s);
    auto *constanciaLayout = new QHBoxLayout(PnlConstancia);
    constanciaLayout->setContentsMargins(0, 2, 0, 2);
    constanciaLayout->setSpacing(4);
    CmbConstancia = new QComboBox(PnlConstancia);
    CmbConstancia->setObjectName(u"CmbConstancia"_s);
    CmbConstancia->setToolTip(u"Contrato del último reporte de plazos de preaviso"_s);
    CmbConstancia->setMinimumWidth(420);
    CmbConstancia->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    BitBtnConstancia = new QPushButton(u"Co&nstancia"_s, PnlConstancia);
    BitBtnConstancia->setObjectName(u"BitBtnConstancia"_s);
    BitBtnConstancia->setStatusTip(u"Constancia de preaviso del contrato escogido: mensajes, respuestas y SHA-256"_s);
    constanciaLayout->addWidget(CmbConstancia);
    constanciaLayout->addWidget(BitBtnConstancia);
    CmbConstancia->setEnabled(false);
    BitBtnConstancia->setEnabled(false);
    RptPreview->addToolWidget(PnlConstancia);
    PnlConstancia->hide();
    PnlOkCancel->resize(SpnHorizonte->geometry().right() + 12, PnlOkCancel->height());
    RptPlazos = new TRptPlazos(this);
    RptConstancia = new TRptConstancia(this);

    // One font for the whole application: the form's, and Qt's own boxes,
    // dialogs and calendar alike.
    QApplication::setFont(designFont(false));
    setFont(designFont(false));
    for (QWidget *bold : std::initializer_list<QWidget *>{Label3, Label4, LblItemActual, GgePorProc})
        bold->setFont(designFont(true));

    setEditEnabled(*EdtFecDesd, false);
    setEditEnabled(*EdtFecHast, false);
    ZFDesde->setEdit(EdtFecDesd);
    ZFHasta->setEdit(EdtFecHast);
    ZFDesde->setEnabled(false);
    ZFHasta->setEnabled(false);
    PgeProceso->setCurrentWidget(TbsGrdEmpl);
    // A click on a control that takes no focus (a date picker, a label)
    // must leave the focus where it is, not hand it to the scroll box.
    ScBFrm->setFocusPolicy(Qt::NoFocus);

    DtsFrm2 = new data::TDataSource(this);
    DtsFrm2->setObjectName(u"DtsFrm2"_s);
    DtsFrm2->setDataSet(DtmNmCcont->QryNmEmple);
    DtsFrm3 = new data::TDataSource(this);
    DtsFrm3->setObjectName(u"DtsFrm3"_s);
    DtsFrm3->setDataSet(DtmNmCcont->QryNmEmple2);

    TDBEmpleados->setTitleFont(designFont(false));
    QPalette titles = TDBEmpleados->horizontalHeader()->palette();
    titles.setColor(QPalette::ButtonText, Qt::black);
    titles.setColor(QPalette::WindowText, Qt::black);
    TDBEmpleados->horizontalHeader()->setPalette(titles);
    ui::TDBGridColumns &columns = TDBEmpleados->Columns();
    columns.Add(u"cod_empl"_s);
    for (const QString &name :
         {u"nom_empl"_s, u"ape_empl"_s, u"nro_cont"_s, u"tip_cont"_s, u"fec_ingr"_s, u"box_mail"_s})
        columns.Add(name, QString(), 64);
    columns.Add(u"cod_frep"_s);
    TDBEmpleados->setDataSource(DtsFrm2);

    BitBtnAcepta->move(16, BitBtnAcepta->y());
    BitBtnAcepta->setEnabled(false);

    // Alt+D: no other control of the window takes it.
    BitBtnDetener = new QPushButton(u"&Detener"_s, Panel1);
    BitBtnDetener->setObjectName(u"BitBtnDetener"_s);
    BitBtnDetener->setGeometry(BitBtnActualizar->geometry().translated(BitBtnActualizar->width() + 8, 0));
    BitBtnDetener->setEnabled(false);
    BitBtnDetener->setStatusTip(u"Detiene el proceso después del empleado en curso"_s);
    // After the panel's last button, whatever the design puts there.
    {
        int right = 0;
        for (const QWidget *child : PnlOkCancel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            right = std::max(right, child->geometry().right());
        BitBtnAvisos = new QPushButton(u"Av&isos"_s, PnlOkCancel);
        BitBtnAvisos->setObjectName(u"BitBtnAvisos"_s);
        BitBtnAvisos->setGeometry(right + 13, BitBtnErrores->y(), BitBtnErrores->width(), BitBtnErrores->height());
        BitBtnAvisos->setEnabled(false);
        BitBtnAvisos->setStatusTip(u"Avisos que se enviarían según la última simulación"_s);
        PnlOkCancel->resize(std::max(PnlOkCancel->width(), BitBtnAvisos->geometry().right() + 17),
                            PnlOkCancel->height());
    }

    // The design's tab order; moving the controls between containers has
    // put them at the end of the focus chain in child order.
    QWidget *const chain[] = {ChkPerAdap,       ChkPerVenc,    EdtFecDesd,   EdtFecHast,  TDBEmpleados,
                              BitBtnActualizar, BitBtnDetener, BitBtnAcepta, ChkSimular,  BitBtnErrores,
                              BitBtnProceso,    BitBtnPlazos,  SpnHorizonte, BitBtnAvisos};
    for (std::size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);

    ZSDBQbe1->Left = 292;
    ZSDBQbe1->Top = 12;
    ZSDBQbe1->Tag = 1;
    ZSDBQbe1->Enabled = false;
    ZSDBQbe1->Visible = false;
    ZSDBQbe1->UpperCaseSQL = true;
    NotasZelmar.TituloForma = u"Proceso Vencimiento de Contratos"_s;
    NotasZelmar.Forma = u"FrmNmCcont"_s;

    anchorRight(PgeProceso, kWorkAreaDesignWidth);
    anchorRight(GroupBox2, kPageDesignWidth);
    anchorRight(LblItemActual, kGroupDesignWidth);
    anchorRight(GgePorProc, kGroupDesignWidth);
    m_anchors.push_back(
        {LblNomEmpl, kGroupDesignWidth - (LblItemActual->x() + LblItemActual->width()) + kItemCounterRoom});
    PgeProceso->installEventFilter(this);
    EdtFecDesd->installEventFilter(this);
    EdtFecHast->installEventFilter(this);

    connect(ChkPerAdap, &QCheckBox::clicked, this, [this] { guarded([this] { ChkPerAdapClick(ChkPerAdap); }); });
    connect(ChkPerVenc, &QCheckBox::clicked, this, [this] { guarded([this] { ChkPerVencClick(ChkPerVenc); }); });
    connect(ZFDesde, &ui::TZsFecha::datePicked, this, [this] { guarded([this] { ZFDesdeClick(ZFDesde); }); });
    connect(ZFHasta, &ui::TZsFecha::datePicked, this, [this] { guarded([this] { ZFHastaClick(ZFHasta); }); });
    connect(BitBtnProceso, &QPushButton::clicked, this,
            [this] { guarded([this] { BitBtnprocesoClick(BitBtnProceso); }); });
    connect(BitBtnAcepta, &QPushButton::clicked, this,
            [this] { guarded([this] { BitBtnAceptaClick(BitBtnAcepta); }); });
    connect(BitBtnErrores, &QPushButton::clicked, this,
            [this] { guarded([this] { BitBtnErroresClick(BitBtnErrores); }); });
    connect(BitBtnPlazos, &QPushButton::clicked, this,
            [this] { guarded([this] { BitBtnPlazosClick(BitBtnPlazos); }); });
    connect(BitBtnConstancia, &QPushButton::clicked, this,
            [this] { guarded([this] { BitBtnConstanciaClick(BitBtnConstancia); }); });
    connect(BitBtnActualizar, &QPushButton::clicked, this,
            [this] { guarded([this] { BitBtnActualizarClick(BitBtnActualizar); }); });
    connect(BitBtnDetener, &QPushButton::clicked, this,
            [this] { guarded([this] { BitBtnDetenerClick(BitBtnDetener); }); });
    connect(BitBtnAvisos, &QPushButton::clicked, this,
            [this] { guarded([this] { BitBtnAvisosClick(BitBtnAvisos); }); });
    connect(DtsFrm2, &data::TDataSource::stateChanged, this, [this] { DtsFrm2StateChange(DtsFrm2); });
    connect(EdtFecDesd, &QLineEdit::textChanged, this, [this] { fechaCambiada(); });
    connect(EdtFecHast, &QLineEdit::textChanged, this, [this] { fechaCambiada(); });

    FormCreate(this);
}

TFrmNmCcont::~TFrmNmCcont()
{
    // The lists outlive the form: their notifications must not reach it
    // while it is half destroyed.
    DtsFrm2->setDataSet(nullptr);
    DtsFrm3->setDataSet(nullptr);
    if (FrmNmCcont == this)
        FrmNmCcont = nullptr;
}

void TFrmNmCcont::FormCreate(QObject *Sender)
{
    DtsFrm->setDataSet(DtmNmCcont->QryNmCcont);
    ZSDBQbe1->setDataSet(DtmNmCcont->QryNmCcont);
    gStNombProg = com::kProgramCode;
    suite::TFrmFormaProcesos::FormCreate(Sender);
    DtmGnLibre->gStCodUsua = gStCodiUsua;
    DtmGnLibre->gStCodProg = gStNombProg;
    DtmGnLibre->gStTituloRpt = u"Reporte de Errores"_s;
    DtmGnLibre->gStRptDefinicion.clear();
    QmAsignarRptPreview({DtmNmCcont, DtmGnLibre});
}

void TFrmNmCcont::FormResize(QObject *Sender)
{
    suite::TFrmFormaProcesos::FormResize(Sender);
    PnlOkCancel->move(frameGeometry().width() / 2 - PnlOkCancel->width() / 2, PnlOkCancel->y());
}

void TFrmNmCcont::cmbEmpresaChange(QObject *Sender)
{
    suite::TFrmFormaProcesos::cmbEmpresaChange(Sender);
    // TbsProgreso has no tab to hide: PgeProceso shows its pages without any.
    if (DtmGnLibre != nullptr && ui::Application != nullptr)
        DtmGnLibre->gSmCodigoEmpresa = static_cast<std::int16_t>(ui::Application->Tag());
    // The lists on screen were the other company's.
    DtmNmCcont->QryNmEmple->Close();
    DtmNmCcont->QryNmEmple2->Close();
    m_fechaDesdeCargada.clear();
    m_fechaHastaCargada.clear();
    BitBtnAcepta->setEnabled(false);
    // The last run's reports are of the company it ran for.
    BitBtnErrores->setEnabled(false);
    BitBtnAvisos->setEnabled(false);
}

void TFrmNmCcont::ObjectMouseEnter(QObject *Sender)
{
    suite::TFrmFormaProcesos::ObjectMouseEnter(Sender);
}

void TFrmNmCcont::PgeProcesoResize(QObject *Sender)
{
    Q_UNUSED(Sender);
    BitBtnActualizar->move(PgeProceso->width() / 2 - BitBtnActualizar->width() / 2, BitBtnActualizar->y());
    if (BitBtnDetener != nullptr)
        BitBtnDetener->move(BitBtnActualizar->geometry().right() + 9, BitBtnActualizar->y());
}

void TFrmNmCcont::ChkPerAdapClick(QObject *Sender)
{
    Q_UNUSED(Sender);
    ChkPerVenc->setChecked(false);
    BitBtnAcepta->setEnabled(false);
    setEditEnabled(*EdtFecDesd, false);
    EdtFecDesd->clear();
    setEditEnabled(*EdtFecHast, false);
    EdtFecHast->clear();
    ZFDesde->setEnabled(false);
    ZFHasta->setEnabled(false);
}

void TFrmNmCcont::ChkPerVencClick(QObject *Sender)
{
    Q_UNUSED(Sender);
    ChkPerAdap->setChecked(false);
    BitBtnAcepta->setEnabled(false);
    setEditEnabled(*EdtFecDesd, true);
    setEditEnabled(*EdtFecHast, true);
    ZFDesde->setEnabled(true);
    ZFHasta->setEnabled(true);
}

void TFrmNmCcont::EdtFecDesdExit(QObject *Sender)
{
    auto *edit = qobject_cast<QLineEdit *>(Sender);
    validarFecha(edit != nullptr ? *edit : *EdtFecDesd);
}

void TFrmNmCcont::EdtFecHastExit(QObject *Sender)
{
    auto *edit = qobject_cast<QLineEdit *>(Sender);
    validarFecha(edit != nullptr ? *edit : *EdtFecHast);
}

void TFrmNmCcont::ZFDesdeClick(QObject *Sender)
{
    Q_UNUSED(Sender);
    EdtFecDesd->setText(ZFDesde->DateText());
}

void TFrmNmCcont::ZFHastaClick(QObject *Sender)
{
    Q_UNUSED(Sender);
    EdtFecHast->setText(ZFHasta->DateText());
}

void TFrmNmCcont::validarFecha(QLineEdit &edit)
{
    if (rtl::Trim(edit.text()).isEmpty())
        return;
    rtl::TDateTime value = 0;
    if (!rtl::TryStrToDateTime(edit.text(), value)) {
        edit.clear();
        throw rtl::Exception(u"Fecha Invalida"_s);
    }
}

void TFrmNmCcont::abandonPress()
{
    // The press that moved the focus reaches its button only after the
    // message, which took the release: the click is over, and the button
    // must not stay drawn pressed waiting for a release that never comes.
    QTimer::singleShot(0, this, [this] {
        for (QAbstractButton *button : findChildren<QAbstractButton *>()) {
            if (button->isDown())
                button->setDown(false);
        }
    });
}

void TFrmNmCcont::setEditEnabled(QLineEdit &edit, bool enabled)
{
    edit.setEnabled(enabled);
    // The colour holds in every state of the window, the disabled one too.
    QPalette palette = edit.palette();
    palette.setColor(QPalette::All, QPalette::Base, ui::toQColor(enabled ? kEditEnabledColor : kEditDisabledColor));
    edit.setPalette(palette);
}

void TFrmNmCcont::anchorRight(QWidget *control, int parentDesignWidth)
{
    m_anchors.push_back({control, parentDesignWidth - (control->x() + control->width())});
    control->parentWidget()->installEventFilter(this);
}

void TFrmNmCcont::applyAnchors(const QWidget *parent)
{
    for (const RightAnchor &anchor : m_anchors) {
        if (anchor.control->parentWidget() == parent)
            anchor.control->resize(std::max(0, parent->width() - anchor.control->x() - anchor.margin),
                                   anchor.control->height());
    }
}

bool TFrmNmCcont::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && (watched == EdtFecDesd || watched == EdtFecHast)) {
        // The date picker's calendar or another window taking the focus does
        // not leave the edit: the user comes back to it.
        const Qt::FocusReason reason = static_cast<const QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            const bool passed = watched == EdtFecDesd ? guarded([this] { EdtFecDesdExit(EdtFecDesd); })
                                                      : guarded([this] { EdtFecHastExit(EdtFecHast); });
            if (!passed && reason == Qt::MouseFocusReason)
                abandonPress();
        }
    } else if (event->type() == QEvent::Resize && watched->isWidgetType()) {
        applyAnchors(static_cast<const QWidget *>(watched));
        if (watched == PgeProceso)
            PgeProcesoResize(PgeProceso);
    }
    return suite::TFrmFormaProcesos::eventFilter(watched, event);
}
