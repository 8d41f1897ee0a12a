// The base process form: its layout, the login from the session, the company selector, hints and the run switch.
#include "FrmFormaProcesos.h"

#include "Installation.h"
#include "SessionGlobals.h"

#include "platform/com/LoginRequest.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Application.h"
#include "platform/report/Report.h"
#include "platform/variant/Variant.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QResizeEvent>
#include <QSignalBlocker>

#include <algorithm>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace suite {

namespace {

// The host's client area the form is designed for, and the parts of it.
constexpr int kClientWidth = 709;
constexpr int kClientHeight = 467;
constexpr int kBandHeight = 34;
constexpr int kStatusHeight = 19;
constexpr int kSideMargin = 7;
constexpr int kWorkWidth = 695;
constexpr int kWorkHeight = 368;
constexpr int kPanelWidth = 336;
constexpr int kPanelHeight = 46;
// The run switch's box, right of the start button.
constexpr int kSimularLeft = 107;
constexpr int kSimularWidth = 72;

// FormCreate compares the session's protocol with this word exactly, case included: "dcom" would
// take the other branch and connect with the Net identifiers.
const QString kRemoteProtocol = u"DCOM"_s;
const QString kHintWatcherName = u"HintWatcher"_s;

// The companies the session's user may work for; the server binds the user
// itself, from its session.
// The word of the host's parameter line that makes the run a simulation.
const QString kSimulateParameter = u"SIMULAR"_s;

// Both sides of the user comparison are trimmed and upper-cased, so a stored "ana  " matches a
// session user "ANA". FormCreate reads COD_EMPR and NOM_EMPR by name, and the ORDER BY decides the
// order of the selector's entries.
const QStringList kCompanyStatement = {
    u"SELECT E.COD_EMPR, E.NOM_EMPR, E.NIT_EMPR, E.PAI_EMPR, E.BMP_REPO"_s,
    u"FROM GN_EMPRE E, GN_USEMP U"_s,
    u"WHERE U.COD_EMPR = E.COD_EMPR"_s,
    u"  AND UPPER(RTRIM(U.COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA))"_s,
    u"ORDER BY E.COD_EMPR"_s,
};

// Sends the mouse entering a wired control to the form's ObjectMouseEnter,
// so that a derived form's override runs.
class HintWatcher : public QObject
{
public:
    // The form is both parent and target, so the watcher is destroyed with the form and m_form
    // needs no ownership of its own.
    explicit HintWatcher(TFrmFormaProcesos *form)
        : QObject(form)
        , m_form(form)
    {
        setObjectName(kHintWatcherName);
    }

protected:
    // Returning false lets the control go on handling the event itself. Mouse leave is not
    // handled, so a hint stays in the status line until another wired control is entered or its
    // own control is hidden.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Enter)
            m_form->ObjectMouseEnter(watched);
        else if (event->type() == QEvent::Hide)
            m_form->ObjectMouseLeave(watched);
        return false;
    }

private:
    TFrmFormaProcesos *m_form;
};

// The status tip wins over the tool tip. An empty result means the widget has no hint, which
// FormCreate uses to decide what to wire.
QString hintOf(const QWidget *widget)
{
    return widget->statusTip().isEmpty() ? widget->toolTip() : widget->statusTip();
}

// The first IPv4 address of an interface that is up, other than loopback;
// the server only records it.
QString clientAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = networkInterface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                return ip.toString();
        }
    }
    // Reached when no running interface has an IPv4 address, for example with the network
    // unplugged; the login then still carries a well-formed address.
    return u"127.0.0.1"_s;
}

// Converts the session's company text to the number used by the login and the selector: " 12 "
// gives 12, while "12A" raises EConvertError. FormCreate calls it before opening the connection,
// so a bad value costs no round trip.
std::int32_t sessionCompany()
{
    std::int32_t company = 0;
    if (!rtl::TryStrToInt(rtl::Trim(gStParEmp), company))
        throw rtl::EConvertError(u"La empresa de la sesión no es un número entero: '"_s + gStParEmp + u"'"_s);
    return company;
}

} // namespace

const QStringList &companyStatement()
{
    return kCompanyStatement;
}

// The interfaces are read again on each call, so the result can differ from the gStDirIP stored at
// login if the network has changed since.
QString loginAddress()
{
    return clientAddress();
}

// Builds and wires the widgets and datasets but opens no connection; that waits for FormCreate,
// which needs the session globals. The form or a child panel is the Qt parent of what is created
// here, so the destructor has nothing to delete by hand.
TFrmFormaProcesos::TFrmFormaProcesos(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"FrmFormaProcesos"_s);

    // Created before the datasets because QryGeneral and QryEmpresa are both given this connection
    // as their remote server.
    DCOMCnction = new SDCOMConnection(this);
    DCOMCnction->setObjectName(u"DCOMCnction"_s);
    ZSDBQbe1 = new TZSDBQbe(this);
    ZSDBQbe1->setObjectName(u"ZSDBQbe1"_s);
    DtsFrm = new data::TDataSource(this);
    DtsFrm->setObjectName(u"DtsFrm"_s);
    QryGeneral = new SClientDataSet(this);
    QryGeneral->setName(u"QryGeneral"_s);
    QryGeneral->setProviderName(u"DtsPTemporal"_s);
    QryGeneral->setRemoteServer(DCOMCnction);
    QryEmpresa = new SClientDataSet(this);
    QryEmpresa->setName(u"QryEmpresa"_s);
    QryEmpresa->setProviderName(u"DtsPGnEmpre"_s);
    QryEmpresa->setSQL(kCompanyStatement);
    QryEmpresa->setRemoteServer(DCOMCnction);
    auto *hints = new HintWatcher(this);

    auto *band = new QFrame(this);
    band->setObjectName(u"PnlTitulo"_s);
    band->setFrameShape(QFrame::StyledPanel);
    auto *bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(kSideMargin + 4, 4, kSideMargin + 4, 4);
    m_title = new QLabel(band);
    m_title->setObjectName(u"LblTitulo"_s);
    // The title gives way to the selector in a narrow window.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTitleFont();
    auto *companyLabel = new QLabel(u"&Empresa"_s, band);
    companyLabel->setObjectName(u"LblEmpresa"_s);
    cmbEmpresa = new QComboBox(band);
    cmbEmpresa->setObjectName(u"cmbEmpresa"_s);
    cmbEmpresa->setMinimumWidth(300);
    cmbEmpresa->setStatusTip(u"Empresa con la que se trabaja"_s);
    companyLabel->setBuddy(cmbEmpresa);
    bandLayout->addWidget(m_title, 1);
    bandLayout->addWidget(companyLabel);
    bandLayout->addWidget(cmbEmpresa);

    ScBFrm = new QScrollArea(this);
    ScBFrm->setObjectName(u"ScBFrm"_s);
    ScBFrm->setFrameShape(QFrame::NoFrame);
    ScBFrm->setWidgetResizable(true);
    // The smart pointer owns the content only until setWidget takes it over. The raw pointer is
    // stored in ScBFrmContent before release() empties the smart pointer.
    auto content = std::make_unique<QWidget>();
    content->setObjectName(u"ScBFrmContent"_s);
    // The designed size: smaller windows scroll, larger ones give the
    // process's anchored controls room.
    content->setMinimumSize(kWorkWidth, kWorkHeight);
    content->resize(kWorkWidth, kWorkHeight);
    ScBFrmContent = content.get();
    ScBFrm->setWidget(content.release());
    ScBFrm->setGeometry(kSideMargin, kBandHeight, kWorkWidth, kWorkHeight);

    PnlOkCancel = new QFrame(this);
    PnlOkCancel->setObjectName(u"PnlOkCancel"_s);
    PnlOkCancel->setFrameShape(QFrame::StyledPanel);
    PnlOkCancel->setFrameShadow(QFrame::Raised);
    PnlOkCancel->resize(kPanelWidth, kPanelHeight);
    // Alt+P: the letters before it belong to the company selector (E) and to
    // the process forms' own captions ("Periodo de &Adaptación", "&Cargar Datos").
    BitBtnAcepta = new QPushButton(u"Ace&ptar"_s, PnlOkCancel);
    BitBtnAcepta->setObjectName(u"BitBtnAcepta"_s);
    BitBtnAcepta->setGeometry(16, 9, 83, 28);
    // Nothing in this class enables the button again, neither here nor after a successful login.
    BitBtnAcepta->setEnabled(false);
    BitBtnAcepta->setStatusTip(u"Inicia el proceso"_s);
    // Alt+S: no process form's caption takes it.
    ChkSimular = new QCheckBox(u"&Simular"_s, PnlOkCancel);
    ChkSimular->setObjectName(u"ChkSimular"_s);
    ChkSimular->setGeometry(kSimularLeft, 14, kSimularWidth, 18);
    // Set before the signal is connected, so this first assignment does not run the handler below.
    ChkSimular->setChecked(BoSimular);
    ChkSimular->setStatusTip(u"Arma los avisos sin enviarlos ni registrarlos"_s);
    // The link goes one way: a click updates BoSimular, but assigning BoSimular does not move the
    // box. Code that changes the field must set the box too, as FormCreate does.
    connect(ChkSimular, &QCheckBox::toggled, this, [this](bool checked) { BoSimular = checked; });

    PnlPreview = new QWidget(this);
    PnlPreview->setObjectName(u"PnlPreview"_s);
    auto *previewLayout = new QHBoxLayout(PnlPreview);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    RptPreview = new report::TReportPreview(PnlPreview);
    RptPreview->setExportFolder(installationDir() + u"/Reportes"_s);
    previewLayout->addWidget(RptPreview);
    PnlPreview->hide();
    // A report wired by QmAsignarRptPreview reaches the form through this signal: the preview
    // reports that it has pages and showPreview swaps it in for the work area.
    connect(RptPreview, &report::TReportPreview::reportShown, this, [this] { showPreview(true); });
    connect(RptPreview, &report::TReportPreview::closeRequested, this, [this] {
        showPreview(false);
        // The hint was of a control that has gone.
        m_status->clear();
    });

    m_status = new QLabel(this);
    // The style sheet below selects the label by this object name, so renaming one without the
    // other loses the border and padding.
    m_status->setObjectName(u"LblEstado"_s);
    m_status->setStyleSheet(u"QLabel#LblEstado { border-top: 1px solid palette(mid); padding: 0px 8px; }"_s);

    cmbEmpresa->installEventFilter(hints);
    BitBtnAcepta->installEventFilter(hints);
    ChkSimular->installEventFilter(hints);

    // The lambda makes a virtual call, so a derived form's cmbEmpresaChange runs. It fires for
    // changes made in code as well as by the user, which is why FormCreate blocks the signals
    // while filling the list.
    connect(cmbEmpresa, &QComboBox::currentIndexChanged, this, [this] { cmbEmpresaChange(cmbEmpresa); });

    // By this point every part FormResize touches must exist, since it uses them without null
    // checks. Called from a constructor, it runs this class's version and not a derived override.
    resize(kClientWidth, kClientHeight);
    // Hidden widgets get their resize event only when shown; the parts are
    // placed now so that the form is whole before that.
    FormResize(this);
}

TFrmFormaProcesos::~TFrmFormaProcesos() = default;

QString TFrmFormaProcesos::TituloMensajes() const
{
    return NotasZelmar.TituloForma.isEmpty() ? windowTitle() : NotasZelmar.TituloForma;
}

// The order matters: title and hints, local checks, connection, login, session globals, company
// list, run switch. A derived form should set NotasZelmar.TituloForma and create its controls
// beforehand, because both are read here once. On failure after the connection is open, it is
// closed and the exception goes on to the caller.
void TFrmFormaProcesos::FormCreate(QObject *Sender)
{
    Q_UNUSED(Sender);
    m_title->setText(NotasZelmar.TituloForma);
    // The process form may have given the application its font by now; the
    // status line, styled, does not follow it by itself.
    setTitleFont();
    m_status->setFont(QApplication::font());
    updateMinimumSize();
    // The search covers nested children, so a derived form's controls are wired too, provided they
    // already have a hint. Installing the same filter twice on a widget does not make it run
    // twice, so the three controls wired in the constructor do no harm.
    if (QObject *watcher = findChild<QObject *>(kHintWatcherName, Qt::FindDirectChildrenOnly)) {
        const auto widgets = findChildren<QWidget *>();
        for (QWidget *widget : widgets) {
            if (!hintOf(widget).isEmpty())
                widget->installEventFilter(watcher);
        }
    }

    // Everything the login needs is checked before anything goes to the server.
    const std::int32_t company = sessionCompany();
    gStDirIP = clientAddress();
    const com::LoginRequest request{.alias = gStAliasCnx,
                                    .userCode = gStParUsu,
                                    .password = gStParPas,
                                    .company = company,
                                    .programCode = gStNombProg,
                                    .address = gStDirIP,
                                    .protocol = gStProtocolo};
    // This array goes both ways: after the call it holds the server's reply, from which the error
    // text and the session data are read.
    variant::VariantArray login = request.callArgs();

    const bool remote = gStProtocolo == kRemoteProtocol;
    // The connection is closed before its settings change, so a second FormCreate does not alter
    // one that is open.
    DCOMCnction->Close();
    DCOMCnction->setProtocol(gStProtocolo);
    DCOMCnction->setComputerName(gStParSrv);
    DCOMCnction->setServerGUID(gStServerGUID);
    DCOMCnction->setServerName(gStServerName);
    DCOMCnction->setClassGUID(QString());
    DCOMCnction->setProgID(QString());
    DCOMCnction->setPublicKeyToken(QString());
    // With DCOM the connection itself names the computer, gStParSrv. Otherwise the computer name
    // stays empty, the Net identifiers replace the others, and gStParSrv travels later as an
    // argument of Set_Appserver.
    if (!remote) {
        DCOMCnction->setComputerName(QString());
        DCOMCnction->setServerGUID(gStServerGUIDNet);
        DCOMCnction->setServerName(gStServerNameNet);
        DCOMCnction->setClassGUID(gStServerGUIDNet);
        DCOMCnction->setProgID(gStServerNameNet);
        DCOMCnction->setPublicKeyToken(gStPublicKeyToken);
    }
    // Outside the try block: if opening fails, the exception leaves directly, before any session
    // global except gStDirIP has been written.
    DCOMCnction->Open();

    try {
        com::IAppServer &server = DCOMCnction->AppServer();
        if (!remote) {
            // Sent before ProgramLogin, so that the protocol and server are known when the login
            // runs.
            variant::VariantArray appServer{Variant::fromOleStr(gStProtocolo), Variant::fromOleStr(gStParSrv)};
            server.Invoke(u"Set_Appserver"_s, appServer);
        }
        // Zero means accepted. Any other result is a refusal, whose text is taken from the
        // returned array.
        if (server.Invoke(u"ProgramLogin"_s, login).toInteger() != 0)
            throw rtl::Exception(com::LoginRequest::errorText(login));
        com::LoginAnswer answer;
        if (!com::LoginAnswer::fromArgs(login[1], answer))
            throw rtl::Exception(u"El servidor de aplicaciones no devolvió los datos de la sesión"_s);
        const std::int32_t sessionId = answer.sessionNumber;
        const QString userType = answer.userType;

        // The globals are written only after the answer has been decoded, so a refused login
        // leaves the earlier values. User and company are trimmed; the password is kept exactly as
        // given, since spaces may belong to it.
        gStCodiUsua = rtl::Trim(gStParUsu);
        gStPassUsua = gStParPas;
        gStCodiEmpr = rtl::Trim(gStParEmp);
        gStTipoUsuario = userType;
        gInSessionID = sessionId;

        // Closing first forces a fresh read under the session just opened.
        QryEmpresa->Close();
        QryEmpresa->Open();
        // Without the blocker, adding the first item would select it and run cmbEmpresaChange.
        // With companies 1 and 5 and a session for 5, gStCodiEmpr would become "1" for a moment.
        // It lasts until the end of the try block, so it also covers the selection below.
        const QSignalBlocker blocker(cmbEmpresa);
        cmbEmpresa->clear();
        for (QryEmpresa->First(); !QryEmpresa->Eof(); QryEmpresa->Next()) {
            const std::int32_t code = QryEmpresa->FieldByName(u"COD_EMPR"_s).AsInteger();
            // The number is stored as item data, and findData and cmbEmpresaChange work with it;
            // the text, such as "5 - Name", is only for display.
            cmbEmpresa->addItem(
                QString::number(code) + u" - "_s + rtl::Trim(QryEmpresa->FieldByName(u"NOM_EMPR"_s).AsString()), code);
        }
        // findData gives -1 when the session's company is not in the list, and the selector then
        // shows no selection.
        cmbEmpresa->setCurrentIndex(cmbEmpresa->findData(company));
        if (!QryEmpresa->Locate(u"COD_EMPR"_s, Variant(company)))
            QryEmpresa->First();
    } catch (...) {
        // The connection must not stay open without a complete login; the original exception is
        // then passed on unchanged.
        DCOMCnction->Close();
        throw;
    }
    // A missing parameter list means off, and case is ignored. The field is assigned directly
    // because setChecked emits nothing when the box already has that state.
    BoSimular = gSlParams != nullptr && gSlParams->contains(kSimulateParameter, Qt::CaseInsensitive);
    if (ChkSimular != nullptr)
        ChkSimular->setChecked(BoSimular);
    // Set here because the blocked signals kept cmbEmpresaChange from doing it.
    if (ui::Application != nullptr)
        ui::Application->setTag(company);
}

// Places the parts by hand from the form's current size. At 709 by 467 the panel's top is 467 - 19
// - 46 = 402 and its left 354 - 168 = 186; the work area gets 695 by 402 - 34 = 368, its designed
// size.
void TFrmFormaProcesos::FormResize(QObject *Sender)
{
    Q_UNUSED(Sender);
    const int w = width();
    const int h = height();
    m_title->parentWidget()->setGeometry(0, 0, w, kBandHeight);
    m_status->setGeometry(0, h - kStatusHeight, w, kStatusHeight);
    const int panelTop = h - kStatusHeight - PnlOkCancel->height();
    PnlOkCancel->move(w / 2 - PnlOkCancel->width() / 2, panelTop);
    // Clamped at zero because a form smaller than its fixed parts would give a negative size.
    ScBFrm->setGeometry(kSideMargin, kBandHeight, std::max(0, w - 2 * kSideMargin),
                        std::max(0, panelTop - kBandHeight));
    // The preview takes the work area and the button panel together: 467 - 19 - 34 = 414, which is
    // 368 + 46.
    PnlPreview->setGeometry(0, kBandHeight, w, std::max(0, h - kStatusHeight - kBandHeight));
}

void TFrmFormaProcesos::cmbEmpresaChange(QObject *Sender)
{
    Q_UNUSED(Sender);
    // The index is -1 when nothing is selected; the session's company then stays as it was.
    const int index = cmbEmpresa->currentIndex();
    if (index < 0)
        return;
    const std::int32_t code = cmbEmpresa->itemData(index).toInt();
    if (QryEmpresa->Active())
        QryEmpresa->Locate(u"COD_EMPR"_s, Variant(code));
    // The session's company is the one the clerk works in: a process that
    // logs in on its own (a worker thread) logs in for it.
    gStCodiEmpr = QString::number(code);
    if (ui::Application != nullptr)
        ui::Application->setTag(code);
}

void TFrmFormaProcesos::ObjectMouseEnter(QObject *Sender)
{
    const auto *widget = qobject_cast<const QWidget *>(Sender);
    m_status->setText(widget == nullptr ? QString() : hintOf(widget));
}

// The text is compared first, so hiding one control does not wipe the hint of another that was
// entered later.
void TFrmFormaProcesos::ObjectMouseLeave(QObject *Sender)
{
    const auto *widget = qobject_cast<const QWidget *>(Sender);
    if (widget != nullptr && m_status->text() == hintOf(widget))
        m_status->clear();
}

// Starts from the application's font each time, so repeated calls do not compound the enlargement.
// A font sized in points reports a pixel size of -1, hence the two branches: 15 pixels become 18,
// 10 points become 12.
void TFrmFormaProcesos::setTitleFont()
{
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    if (titleFont.pixelSize() > 0)
        titleFont.setPixelSize(qRound(titleFont.pixelSize() * 1.2));
    else
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    m_title->setFont(titleFont);
}

void TFrmFormaProcesos::updateMinimumSize()
{
    // Every control stays within reach: the band's selector and the button
    // panel whole, and room for the work area, which scrolls.
    constexpr int kMinimumWorkHeight = 120;
    // The panel alone needs 336 + 14 = 350 pixels; the band decides when its label and selector
    // need more. The height comes to 34 + 120 + 46 + 19 = 219.
    const int width = std::max(m_title->parentWidget()->minimumSizeHint().width(),
                               PnlOkCancel->width() + 2 * kSideMargin);
    setMinimumSize(width, kBandHeight + kMinimumWorkHeight + PnlOkCancel->height() + kStatusHeight);
}

// Qt keeps the result within the minimum size, so once FormCreate has run, a requested height of
// 100 gives 219.
void TFrmFormaProcesos::CambiarTamano(int pInAncho, int pInAlto)
{
    resize(pInAncho, pInAlto);
}

void TFrmFormaProcesos::CambiarAltura(int pInAlto)
{
    resize(width(), pInAlto);
}

// Only reports that exist at the time of the call are wired, at any depth below each component.
// Null entries are skipped here but stay in the list ReportComponents returns, and the components
// are not owned.
void TFrmFormaProcesos::QmAsignarRptPreview(const QList<QObject *> &pComponentes)
{
    m_reportComponents = pComponentes;
    for (QObject *component : pComponentes) {
        if (component == nullptr)
            continue;
        const auto reports = component->findChildren<report::TReport *>();
        for (report::TReport *rpt : reports)
            rpt->setPreview(RptPreview);
    }
}

bool TFrmFormaProcesos::PreviewShown() const
{
    // isHidden looks at the preview's own flag, so the answer is right even while the whole form
    // is not on screen.
    return !PnlPreview->isHidden();
}

// Hiding the work area and panel also sends Hide events to their visible controls, which lets the
// hint watcher clear a hint left by one of them. Focus moves to the preview so that the keyboard
// works there at once.
void TFrmFormaProcesos::showPreview(bool shown)
{
    PnlPreview->setVisible(shown);
    ScBFrm->setVisible(!shown);
    PnlOkCancel->setVisible(!shown);
    if (shown) {
        PnlPreview->raise();
        RptPreview->setFocus();
    }
}

// From here the virtual call reaches a derived form's FormResize, unlike the call in the
// constructor.
void TFrmFormaProcesos::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize(this);
}

} // namespace suite
