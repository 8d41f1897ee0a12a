// The form's reports: the errors of the last run, its simulated notices, "Plazos de Preaviso" and the constancia.
#include "UNmCcont.h"

#include "RptConstancia.h"
#include "RptPlazos.h"

#include "library/UGnLibre.h"
#include "platform/report/Report.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Application.h"
#include "platform/variant/Variant.h"
#include "suite/SessionGlobals.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

using namespace Qt::StringLiterals;
using variant::Variant;

// Shows the form's reports, one for each button. The library module produces the notice and error
// reports, while the deadlines and the constancia are loaded through the form's connection and
// shown in its preview. The deadlines button also fills the combo of contracts and reveals its
// panel; the constancia button takes its employee and contract from that combo, so it needs the
// deadlines to have been loaded first. The notice and error reports hide the panel again.
void TFrmNmCcont::BitBtnAvisosClick(QObject *Sender)
{
    Q_UNUSED(Sender);
    QString definicion = u"Simulación: ningún aviso se envió ni se registró como enviado."_s;
    if (!m_carpetaAvisos.isEmpty())
        definicion += u" Vista previa de los mensajes: "_s + m_carpetaAvisos;
    PnlConstancia->hide();
    DtmGnLibre->GenerarRptAvisos(m_avisos, definicion, QryEmpresa);
}

void TFrmNmCcont::BitBtnErroresClick(QObject *Sender)
{
    Q_UNUSED(Sender);
    PnlConstancia->hide();
    DtmGnLibre->GenerarRptError(gInSessionID, QryEmpresa, false);
}

void TFrmNmCcont::BitBtnPlazosClick(QObject *Sender)
{
    Q_UNUSED(Sender);
    const auto empresa = static_cast<std::int16_t>(ui::Application->Tag());
    QString nombre;
    // The name stays empty when the company query is absent, closed or has no such row; the report
    // is loaded all the same.
    if (QryEmpresa != nullptr && QryEmpresa->Active() && QryEmpresa->Locate(u"COD_EMPR"_s, Variant(empresa)))
        nombre = rtl::Trim(QryEmpresa->FieldByName(u"NOM_EMPR"_s).AsString());
    RptPlazos->Cargar(*DCOMCnction, empresa, nombre, SpnHorizonte->value());
    CmbConstancia->clear();
    for (const TRptPlazos::Plazo &p : RptPlazos->Plazos()) {
        // The item's data carries the employee number and the contract as two texts, the pair
        // BitBtnConstanciaClick reads back. Changing its size or order breaks that handler.
        CmbConstancia->addItem(rtl::FormatFloat(u"0"_s, p.empleado) + u' ' + p.nombre + u", contrato "_s + p.contrato
                                   + u" ("_s + p.textoEstado + u')',
                               QStringList{rtl::FormatFloat(u"0"_s, p.empleado), p.contrato});
    }
    CmbConstancia->setEnabled(CmbConstancia->count() > 0);
    BitBtnConstancia->setEnabled(CmbConstancia->count() > 0);
    PnlConstancia->show();
    report::TReport &reporte = RptPlazos->Reporte();
    reporte.setPreview(RptPreview);
    reporte.ShowReport();
}

void TFrmNmCcont::BitBtnConstanciaClick(QObject *Sender)
{
    Q_UNUSED(Sender);
    const QStringList elegido = CmbConstancia->currentData().toStringList();
    // With nothing selected the data converts to an empty list, and no report is shown.
    if (elegido.size() != 2)
        return;
    RptConstancia->Cargar(*DCOMCnction, elegido.at(0).toDouble(), elegido.at(1));
    report::TReport &reporte = RptConstancia->Reporte();
    reporte.setPreview(RptPreview);
    reporte.ShowReport();
}
