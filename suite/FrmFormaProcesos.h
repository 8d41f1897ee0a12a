// TFrmFormaProcesos, the base of the suite's process forms: title band, company selector, work area, start button.
#pragma once

#include "SClientDataSet.h"
#include "SDCOMConnection.h"

#include "platform/data/DataSet.h"
#include "platform/report/ReportPreview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

namespace suite {

// The suite's query-by-example component: names the dataset a process
// filters; this module keeps it disabled and invisible.
class TZSDBQbe : public QObject
{
    Q_OBJECT

public:
    explicit TZSDBQbe(QObject *owner = nullptr)
        : QObject(owner)
    {
    }
    data::TDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(data::TDataSet *dataSet) { m_dataSet = dataSet; }
    bool Enabled = true;
    bool Visible = true;
    int Tag = 0;
    bool UpperCaseSQL = false;
    int Left = 0;
    int Top = 0;

private:
    data::TDataSet *m_dataSet = nullptr;
};

// The statement of QryEmpresa (provider "DtsPGnEmpre"): the companies the
// user may work for, for whoever reads them without the form.
const QStringList &companyStatement();
// The client address FormCreate sends with the login (gStDirIP).
QString loginAddress();

// The suite's notes component: the form's title and name.
struct TZNotas
{
    QString TituloForma;
    QString Forma;
};

// The base of every process form of the suite (unit Ugnproce): a title
// band with the company selector, the scroll box ScBFrm for the process's
// controls, the button panel PnlOkCancel with the start button
// BitBtnAcepta, and the session: FormCreate logs in through DCOMCnction
// ("ProgramLogin") with the host's values and fills the session globals;
// the selected company lives in the application object's Tag.
//
// Handlers take the event's sender like the platform's; a derived form calls
// them from its own handlers of the same name.
class TFrmFormaProcesos : public QWidget
{
    Q_OBJECT

public:
    explicit TFrmFormaProcesos(QWidget *parent = nullptr);
    ~TFrmFormaProcesos() override;

    // Inherited members the process forms use.
    SDCOMConnection *DCOMCnction = nullptr;
    QPushButton *BitBtnAcepta = nullptr;
    TZSDBQbe *ZSDBQbe1 = nullptr;
    QFrame *PnlOkCancel = nullptr;
    QScrollArea *ScBFrm = nullptr;
    // The widget inside ScBFrm that holds the process's controls.
    QWidget *ScBFrmContent = nullptr;
    TZNotas NotasZelmar;
    QComboBox *cmbEmpresa = nullptr;
    // The main data source (the process's dataset for ZSDBQbe1).
    data::TDataSource *DtsFrm = nullptr;
    // The general query dataset: runs a statement through the provider
    // "DtsPTemporal".
    SClientDataSet *QryGeneral = nullptr;
    // The companies the user may work for (provider "DtsPGnEmpre"): COD_EMPR,
    // NOM_EMPR, NIT_EMPR, PAI_EMPR, BMP_REPO; the current row is the
    // selected company.
    SClientDataSet *QryEmpresa = nullptr;
    // The title used as caption of the process's messages.
    QString TituloMensajes() const;
    // The run switch sent with the run's input (element 7): true asks the
    // server to simulate (every notice built and shown, none delivered or
    // recorded as sent). ChkSimular, beside the start button, sets it; off
    // at start, on when the host's parameter line holds the word SIMULAR
    // (zelmar-host --simular).
    bool BoSimular = false;
    QCheckBox *ChkSimular = nullptr;

    // Logs in ("ProgramLogin" with the login array of the session) and
    // fills gStCodiUsua, gStPassUsua, gStCodiEmpr, gStTipoUsuario, gStDirIP
    // and gInSessionID, and BoSimular from gSlParams; then fills the company selector and selects the
    // session's company. Raises rtl::Exception with the server's text when
    // the login is refused, or the transport's when the server is not reached.
    virtual void FormCreate(QObject *Sender);
    virtual void FormResize(QObject *Sender);
    // Stores the selected company's code in the application object's Tag
    // and makes it the session's company (gStCodiEmpr).
    virtual void cmbEmpresaChange(QObject *Sender);
    // Shows the control's hint in the status line of the form.
    virtual void ObjectMouseEnter(QObject *Sender);
    // A wired control went out of sight: its hint goes from the status line.
    void ObjectMouseLeave(QObject *Sender);
    // The smallest size at which every control can be reached: the band and
    // the button panel whole, the work area scrolling. FormCreate sets it.
    void updateMinimumSize();
    // The host's client area: width and height in pixels.
    void CambiarTamano(int pInAncho, int pInAlto);
    void CambiarAltura(int pInAlto);
    // The data modules whose reports show in this form's preview area: every
    // report they own shows its pages in RptPreview, which then covers the
    // process's controls until its "Cerrar".
    void QmAsignarRptPreview(const QList<QObject *> &pComponentes);
    const QList<QObject *> &ReportComponents() const { return m_reportComponents; }
    // The preview area and the report preview in it (hidden until a report shows).
    QWidget *PnlPreview = nullptr;
    report::TReportPreview *RptPreview = nullptr;
    bool PreviewShown() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showPreview(bool shown);
    void setTitleFont();

    QList<QObject *> m_reportComponents;
    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace suite
