// The form's lists: "Cargar Datos" of the probation and contract-expiry lists, and the company's calendar.
#include "UNmCcont.h"

#include "DNmCcont.h"

#include "library/UGnLibre.h"
#include "platform/rtl/DateFormat.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/WorkingDays.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataGrid.h"
#include "platform/variant/Variant.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

using namespace Qt::StringLiterals;
using variant::Variant;

// Fills the form's grid with one of two employee lists and keeps the accept button in step with
// what is loaded. The load button binds the grid to a list's data source and calls the matching
// loader, which first opens the shared configuration query with a type letter, "A" or "T", and
// then the employee query. The probation list turns a number of days into a hire date by asking
// the calendar query about one day at a time. The expiry list remembers the date texts it was
// loaded with, so a later edit can be compared with them.
void TFrmNmCcont::DtsFrm2StateChange(QObject *Sender)
{
    Q_UNUSED(Sender);
    BitBtnAcepta->setEnabled(DtmNmCcont->QryNmEmple->RecordCount() > 0);
}

void TFrmNmCcont::BitBtnprocesoClick(QObject *Sender)
{
    Q_UNUSED(Sender);
    if (ChkPerAdap->isChecked()) {
        TDBEmpleados->setDataSource(DtsFrm2);
        CargarAdaptacion();
        if (DtmNmCcont->QryNmEmple->RecordCount() > 0)
            BitBtnAcepta->setEnabled(true);
    }
    // Not an alternative to the block above: with both boxes ticked both lists load, and the grid
    // ends on this one.
    if (ChkPerVenc->isChecked()) {
        if (rtl::Trim(EdtFecDesd->text()).isEmpty() || rtl::Trim(EdtFecHast->text()).isEmpty())
            throw rtl::Exception(u"Debe Ingresar las fechas Desde y Hasta del proceso"_s);
        // Contracts expire on days: a time of day typed with a date would
        // only cut the first day short, and the run sends whole days.
        const rtl::TDateTime desde = rtl::DateOf(rtl::StrToDateTime(EdtFecDesd->text()));
        const rtl::TDateTime hasta = rtl::DateOf(rtl::StrToDateTime(EdtFecHast->text()));
        // Equal dates pass and give a range of one day.
        if (hasta < desde)
            throw rtl::Exception(u"Rango de Fechas Invalida"_s);
        // The edits show the days the list is for, as the run reads them.
        for (const auto &[edit, day] : {std::pair{EdtFecDesd, desde}, std::pair{EdtFecHast, hasta}}) {
            // Text that already reads as exactly this day keeps the user's spelling; other text is
            // replaced.
            rtl::TDateTime plain = 0;
            if (!rtl::TryStrToDate(edit->text(), plain) || plain != day)
                edit->setText(rtl::DateToInputStr(day));
        }
        TDBEmpleados->setDataSource(DtsFrm3);
        CargarVencimiento();
        // Taken after the edits were rewritten and the load raised nothing, so fechaCambiada
        // compares with the text now shown.
        m_fechaDesdeCargada = EdtFecDesd->text();
        m_fechaHastaCargada = EdtFecHast->text();
        if (DtmNmCcont->QryNmEmple2->RecordCount() > 0)
            BitBtnAcepta->setEnabled(true);
    }
}

void TFrmNmCcont::fechaCambiada()
{
    // Only the contract-expiry list on the grid depends on the dates.
    if (m_enEjecucion || !ChkPerVenc->isChecked() || TDBEmpleados->DataSource() != DtsFrm3
        || m_fechaDesdeCargada.isEmpty())
        return;
    // The texts are compared, not the dates: the same day typed differently disables the button,
    // and typing the loaded text back enables it without a new load.
    BitBtnAcepta->setEnabled(EdtFecDesd->text() == m_fechaDesdeCargada && EdtFecHast->text() == m_fechaHastaCargada
                             && DtmNmCcont->QryNmEmple2->RecordCount() > 0);
}

void TFrmNmCcont::CargarAdaptacion()
{
    if (!ChkPerAdap->isChecked())
        return;
    const Variant company(static_cast<std::int32_t>(ui::Application->Tag()));
    suite::SClientDataSet &configuration = *DtmNmCcont->QryNmCvcon;
    DtmGnLibre->ReConsultar(configuration, {company, Variant(u"A"_s)});
    if (configuration.IsEmpty())
        return;
    // The walk of ContarDiasCalendario(NUM_DIAS, "N"), less the probation period.
    DtmNmCcont->QryGnCalen->Close();
    // The walk calls EsDiaLaborable back for its days, and that method opens the calendar itself,
    // so the query has to be closed beforehand.
    const rtl::TDateTime contratados = rtl::ProbationHireDate(
        configuration.FieldByName(u"NUM_DIAS"_s).AsInteger(), rtl::Date(),
        [this](rtl::TDateTime day) { return EsDiaLaborable(day); });
    DtmGnLibre->ReConsultar(*DtmNmCcont->QryNmEmple, {company, Variant::fromDate(contratados)});
    configuration.Next();
}

void TFrmNmCcont::CargarVencimiento()
{
    if (!ChkPerVenc->isChecked())
        return;
    const Variant company(static_cast<std::int32_t>(ui::Application->Tag()));
    suite::SClientDataSet &configuration = *DtmNmCcont->QryNmCvcon;
    suite::SClientDataSet &list = *DtmNmCcont->QryNmEmple2;
    DtmGnLibre->ReConsultar(configuration, {company, Variant(u"T"_s)});
    if (!configuration.IsEmpty()) {
        // The edits are read again here, after BitBtnprocesoClick has checked them and put the
        // dates in order.
        DtmGnLibre->ReConsultar(list,
                                {company, Variant::fromDate(rtl::StrToDateTime(EdtFecDesd->text())),
                                 Variant::fromDate(rtl::StrToDateTime(EdtFecHast->text())), Variant(std::uint8_t(1))});
        configuration.Next();
    }
    // Also reached without a "T" row, so that the caller counts the rows of an open list.
    list.setActive(true);
}

std::int32_t TFrmNmCcont::ContarDiasCalendario(std::int32_t pInDias, const QString &pStDireccion)
{
    // "A" walks back from today and "N" forward; any other text, lower case included, leaves the
    // step at 0.
    int step = 0;
    if (pStDireccion == u"A"_s)
        step = -1;
    else if (pStDireccion == u"N"_s)
        step = 1;

    DtmNmCcont->QryGnCalen->Close();
    return rtl::CountCalendarDays(pInDias, step, rtl::Date(),
                                  [this](rtl::TDateTime day) { return EsDiaLaborable(day); });
}

// Uses the shared calendar query and closes it before returning, so that the next day's Open asks
// again with its own date. Only the exact text "S" makes a working day.
bool TFrmNmCcont::EsDiaLaborable(rtl::TDateTime day)
{
    // The server answers one calendar day per question.
    suite::SClientDataSet &calendar = *DtmNmCcont->QryGnCalen;
    calendar.Params().ParamByName(u"CODEMPR"_s).setValue(Variant(static_cast<std::int32_t>(ui::Application->Tag())));
    calendar.Params().ParamByName(u"FECALEN"_s).setAsDate(day);
    calendar.Open();
    const bool working = calendar.FieldByName(u"IND_LABO"_s).AsString() == u"S"_s;
    calendar.Close();
    return working;
}
