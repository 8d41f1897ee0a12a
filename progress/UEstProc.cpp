// The progress monitor's refreshes: the register read remotely or locally, the bar's colour, the paced remote reads.
#include "UEstProc.h"

#include "library/UGnLibre.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSet.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Gauge.h"
#include "platform/variant/Variant.h"
#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;
using data::fieldDef;
using variant::Variant;

// Turns the register row of a running process into a bar position, a colour and label texts.
// InicializarEstado comes first, because it makes the monitor and the dataset of the chosen mode;
// RefrescarEstado then hands over the run's settings and asks for a reading. A remote reading
// asked for too soon is left to a single-shot timer, and both timers reach ActEstado through
// refrescarDesdeEvento, which handles its errors. In local mode RegistrarProceso writes the row
// and then goes through the same refresh. FinalizarEstado stops both timers, and LiberarEstado
// frees the monitor.
TEstTimer *EstTimer = nullptr;

namespace {

const QString kProveedor = u"DtsPGnRgpro"_s;

// Null is accepted because the guarded timer pointers become null once the application object has
// destroyed the timers.
void stop(QTimer *timer)
{
    if (timer != nullptr)
        timer->stop();
}

// The texts come from rows (an employee's name): never read as markup, which
// would let a name load a file into the window.
void setText(QLabel *label, const QString &text)
{
    if (label != nullptr) {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    }
}

// A timer owned by the application object, as the platform's components
// are; by the monitor itself when there is none.
QTimer *newTimer()
{
    return new QTimer(ui::Application);
}

} // namespace

TEstTimer::TEstTimer()
{
    FTimer = newTimer();
    FTimer->setInterval(kIntervalo);
    FTimer->stop();
    // The timer is also the context of its own connection, so the lambda, which captures this,
    // disappears with the timer when the destructor deletes it.
    QObject::connect(FTimer.data(), &QTimer::timeout, FTimer.data(), [this] {
        // The caller's display or connection gone: nothing left to refresh.
        if (!FBarra || (!FBoLocal && !FDComCnction)) {
            stop(FTimer);
            return;
        }
        refrescarDesdeEvento();
    });
    m_pendiente = newTimer();
    m_pendiente->setSingleShot(true);
    // Fires once at the end of a pause. If the bar or the needed connection has gone by then, the
    // waiting refresh is dropped.
    QObject::connect(m_pendiente, &QTimer::timeout, m_pendiente, [this] {
        if (FBarra && (FBoLocal || FDComCnction))
            refrescarDesdeEvento();
    });
}

TEstTimer::~TEstTimer()
{
    // The application object may have freed them already.
    delete FTimer.data();
    delete m_pendiente.data();
    // Only the shared monitor clears the global pointer; another instance leaves it alone.
    if (EstTimer == this)
        EstTimer = nullptr;
}

void TEstTimer::Inicializar(ui::TGauge *pBarra, std::int32_t pInCantReg, QLabel *pLblInformacion, QLabel *pLblTiempo,
                            QLabel *pLblItemActual, QLabel *pLblDesProc, bool pBoLocal)
{
    // A refresh that waited belonged to the run before.
    stop(m_pendiente);
    // The time of the last remote read is not reset, so a new run begun within the pause still
    // waits for its first reading.
    FBoLocal = pBoLocal;
    if (FBoLocal) {
        // A new dataset has no columns yet. ActEstado takes that as nothing to show, and
        // RegistrarProceso creates them with its first row.
        FZdsGnRgpro = std::make_unique<data::TClientDataSet>();
        FZdsGnRgpro->setName(u"ZdsGnRgpro"_s);
    } else {
        FCdsGnRgpro = std::make_unique<suite::SClientDataSet>();
        FCdsGnRgpro->setName(u"CdsGnRgpro"_s);
        FCdsGnRgpro->Params().Clear();
    }

    FCantRegis = pInCantReg;
    FBarra = pBarra;
    FLblInfo = pLblInformacion;
    FLblTiempo = pLblTiempo;
    FLblItemActual = pLblItemActual;
    if (pLblDesProc != nullptr)
        FLblDesProc = pLblDesProc;

    setText(FLblInfo, QString());
    setText(FLblTiempo, u"0D:0H:0M:0S"_s);
    setText(FLblItemActual, u"0 de "_s + QString::number(pInCantReg));
    if (pLblDesProc != nullptr)
        pLblDesProc->setText(u"Procesando..."_s);

    FCodEmpl = 0;
    if (FBarra) {
        FBarra->setMaxValue(pInCantReg);
        FBarra->setProgress(0);
    }
    FColorRojo = 0;
    FColorVerde = 255;
    if (FBarra)
        FBarra->setForeColor(ui::rgbColor(0, 255, 0));
    // 255 over half the count. No count, no step: the bar stays green
    // instead of dividing by zero.
    FPasosDeColor = pInCantReg > 0 ? 255.0 / (static_cast<double>(pInCantReg) / 2.0) : 0.0;
}

void TEstTimer::ActualizarEstado(suite::SDCOMConnection *pDcomClient, std::int16_t pSmCodEmpr,
                                 std::int32_t pInSessionID, ui::TGauge *pBarra, QLabel *pLblInformacion,
                                 QLabel *pLblTiempo, QLabel *pLblItemActual, rtl::TDateTime pDtHorInic,
                                 QLabel *pLblDesProc, const QString &pStResRgpr)
{
    FDComCnction = pDcomClient;
    FCodEmpr = pSmCodEmpr;
    FInSessionID = pInSessionID;
    FBarra = pBarra;
    FLblInfo = pLblInformacion;
    FLblTiempo = pLblTiempo;
    FLblItemActual = pLblItemActual;
    if (pLblDesProc != nullptr)
        FLblDesProc = pLblDesProc;
    FDtHorInic = pDtHorInic;

    // Stopped before the reading and started again only after it, so an exception from ActEstado
    // leaves the timer off.
    stop(FTimer);
    FStKeyPrg = pStResRgpr;
    // The settings are already stored at this point, so a postponed refresh reads with the newest
    // ones.
    if (!FBoLocal && enPausa())
        posponer();
    else
        ActEstado();
    // Starting here, even after a postponed refresh, counts the full interval from this call.
    if (!FBoLocal && FTimer)
        FTimer->start();
}

// Opens or picks the register, chooses its row and, when that row has an item number above 0,
// updates the display. Otherwise the labels, bar and colour keep what they showed. The errors are
// not caught here: a direct caller receives them, and refrescarDesdeEvento shows them for the
// timers.
void TEstTimer::ActEstado()
{
    data::TDataSet *registro = nullptr;
    if (FBoLocal) {
        // Before the first RegistrarProceso the local register has no columns, and the field
        // lookups below would have nothing to find.
        if (!FZdsGnRgpro || FZdsGnRgpro->FindField(u"COD_EMPL"_s) == nullptr)
            return;
        registro = FZdsGnRgpro.get();
    } else {
        abrirRegistroRemoto();
        registro = FCdsGnRgpro.get();
    }

    // A blank key keeps the current row. A key is matched without regard to case, and one that
    // matches nothing falls back to the first row.
    const QString clave = rtl::Trim(FStKeyPrg);
    if (!clave.isEmpty() && !registro->Locate(u"RES_RGPR"_s, Variant(clave), data::TDataSet::loCaseInsensitive))
        registro->First();

    const std::int32_t item = registro->FieldByName(u"NRO_REGI"_s).AsInteger();
    if (item > 0) {
        setText(FLblInfo,
                registro->FieldByName(u"COD_EMPL"_s).AsString() + u" "_s
                    + rtl::Trim(registro->FieldByName(u"NOM_EMPL"_s).AsString()));

        rtl::TDateTime fin = 0;
        // In remote mode the end time is a second call to the server within the same refresh.
        if (FBoLocal) {
            fin = rtl::Now();
        } else {
            variant::VariantArray sinArgumentos;
            fin = FDComCnction->AppServer().Invoke(u"BuscarFechaServidor"_s, sinArgumentos).toDate();
        }
        if (DtmGnLibre == nullptr)
            throw rtl::Exception(u"El módulo de datos de la librería no existe"_s);
        setText(FLblTiempo, DtmGnLibre->TimeEllapsed(FDtHorInic, fin));

        // A total of 0 or less in the row keeps the count already known. A new one reaches the bar
        // before the position does, so the share below is worked out against the new maximum.
        const std::int32_t total = registro->FieldByName(u"NUM_RGPR"_s).AsInteger();
        if (total > 0 && total != FCantRegis) {
            FCantRegis = total;
            if (FBarra)
                FBarra->setMaxValue(total);
        }

        if (FLblDesProc) {
            // A row without a step description leaves the previous text standing.
            const QString paso = rtl::Trim(registro->FieldByName(u"DES_RGPR"_s).AsString());
            if (!paso.isEmpty())
                setText(FLblDesProc, paso);
        }

        if (FBarra)
            FBarra->setProgress(item);
        setText(FLblItemActual, QString::number(item) + u" de "_s + QString::number(FCantRegis));

        // The share done, as the bar holds it (its progress is not clamped).
        double parte = 0;
        // With 30 of 120 the share is 0.25. Without a bar, or with a maximum of 0, it counts as 1,
        // which also avoids a division by zero.
        if (FBarra && FBarra->MaxValue() > 0)
            parte = static_cast<double>(FBarra->Progress()) / static_cast<double>(FBarra->MaxValue());
        else if (item > 0)
            parte = 1;
        // The colour moves one step per refresh, not per item. With 100 items the step is 255 / 50
        // = 5.1: one refresh per item brings red to 255 at item 50, which is yellow, and green
        // down to 0 at item 100. The colours are kept as doubles so that the fractions add up, and
        // are cut to whole numbers only for painting.
        if (parte > 0.5)
            FColorVerde = std::max(0.0, FColorVerde - FPasosDeColor);
        else
            FColorRojo = std::min(255.0, FColorRojo + FPasosDeColor);
        // TGauge repaints itself at once on every change.
        if (FBarra)
            FBarra->setForeColor(ui::rgbColor(static_cast<int>(FColorRojo), static_cast<int>(FColorVerde), 0));

        FCodEmpl = registro->FieldByName(u"COD_EMPL"_s).AsFloat();
    }

    // Counted from the end of a reading that succeeded. One that raised does not get here, so it
    // starts no new pause.
    if (!FBoLocal)
        m_ultimaLectura.start();
}

void TEstTimer::TimerActualizar(QObject *Sender)
{
    Q_UNUSED(Sender);
    // Qt's coarse timers may fire slightly early. The rest of the pause is then waited for again
    // instead of reading too soon.
    if (!FBoLocal && enPausa()) {
        posponer();
        return;
    }
    ActEstado();
}

void TEstTimer::FinalizarEstado()
{
    // Both have to stop: with only the repeating timer off, a waiting refresh would still read
    // once more. The settings and the datasets stay.
    stop(FTimer);
    stop(m_pendiente);
}

void TEstTimer::RegistrarProceso(const QString &pStCodUsua, const QString &pStCodProg, std::int32_t pInIdProc,
                                 std::int16_t pSmCodEmpr, double pDoCodEmpl, const QString &pStNomEmpl,
                                 std::int32_t pSmNroRegi, const QString &pStResRgpr, const QString &pStDesRgpr,
                                 rtl::TDateTime pDtFecRgpr, std::int32_t pInNumRgpr)
{
    if (!FBoLocal)
        return;
    // With a count of 40 from Inicializar, a 0 here writes 40 into the row, and ActEstado then
    // finds no change of total.
    const std::int32_t total = pInNumRgpr != 0 ? pInNumRgpr : FCantRegis;
    if (!FZdsGnRgpro)
        FZdsGnRgpro = std::make_unique<data::TClientDataSet>();
    data::TClientDataSet &registro = *FZdsGnRgpro;
    // The columns are made once for each dataset, so later calls only replace the row.
    if (!registro.Active()) {
        using namespace data;
        registro.FieldDefs() = {
            fieldDef(u"RMT_IPRO"_s, ftInteger),     fieldDef(u"COD_EMPR"_s, ftSmallint),
            fieldDef(u"COD_EMPL"_s, ftFloat),       fieldDef(u"NOM_EMPL"_s, ftString, 128),
            fieldDef(u"NRO_REGI"_s, ftInteger),     fieldDef(u"COD_USUA"_s, ftString, 8),
            fieldDef(u"COD_PROG"_s, ftString, 8),   fieldDef(u"RES_RGPR"_s, ftString, 1),
            fieldDef(u"DES_RGPR"_s, ftString, 255), fieldDef(u"FEC_RGPR"_s, ftDateTime),
            fieldDef(u"NUM_RGPR"_s, ftFloat),
        };
        registro.CreateDataSet();
    }
    try {
        // Emptied first so that the register holds a single row. The refresh below passes an empty
        // key and relies on this row being the current one.
        registro.EmptyDataSet();
        registro.Append();
        registro.FieldByName(u"NRO_REGI"_s).setAsInteger(pSmNroRegi);
        registro.FieldByName(u"COD_EMPL"_s).setAsFloat(pDoCodEmpl);
        registro.FieldByName(u"NOM_EMPL"_s).setAsString(pStNomEmpl);
        registro.FieldByName(u"RES_RGPR"_s).setAsString(pStResRgpr);
        registro.FieldByName(u"DES_RGPR"_s).setAsString(pStDesRgpr);
        registro.FieldByName(u"FEC_RGPR"_s).setAsDateTime(pDtFecRgpr);
        registro.FieldByName(u"NUM_RGPR"_s).setAsFloat(total);
        registro.FieldByName(u"COD_EMPR"_s).setValue(Variant(pSmCodEmpr));
        registro.FieldByName(u"RMT_IPRO"_s).setAsInteger(pInIdProc);
        registro.FieldByName(u"COD_PROG"_s).setAsString(pStCodProg);
        registro.FieldByName(u"COD_USUA"_s).setAsString(pStCodUsua);
        registro.Post();
    } catch (const std::exception &error) {
        const auto *own = dynamic_cast<const rtl::Exception *>(&error);
        // Drops the half-filled row, so that the dataset is not left in the middle of an insert
        // for the next call.
        if (registro.Active() && registro.State() != data::dsBrowse)
            registro.Cancel();
        throw rtl::Exception(u"Iniciar Registro del Proceso: "_s
                             + (own != nullptr ? own->Message() : QString::fromLocal8Bit(error.what())));
    }
    // Outside the try, so an error of the refresh reaches the caller without the prefix above. The
    // monitor passes its own bar, labels and start time back in, and the process number takes the
    // place of the session number.
    ActualizarEstado(FDComCnction, pSmCodEmpr, pInIdProc, FBarra, FLblInfo, FLblTiempo, FLblItemActual, FDtHorInic,
                     FLblDesProc, QString());
}

bool TEstTimer::RefrescoPendiente() const
{
    return m_pendiente && m_pendiente->isActive();
}

// False before the first remote reading. With a reading 500 ms ago it is true, and restoDePausa
// gives 1332 - 500 = 832.
bool TEstTimer::enPausa() const
{
    return m_ultimaLectura.isValid() && m_ultimaLectura.elapsed() < kPausaRemota;
}

int TEstTimer::restoDePausa() const
{
    if (!m_ultimaLectura.isValid())
        return 0;
    // Time passes between the check in enPausa and this line, so the difference may fall below 0.
    // It is held at 0, which makes the timer fire as soon as events are processed.
    return static_cast<int>(std::max<qint64>(0, kPausaRemota - m_ultimaLectura.elapsed()));
}

void TEstTimer::posponer()
{
    // A wait already under way is not restarted; otherwise repeated requests would keep pushing
    // the reading back.
    if (m_pendiente && !m_pendiente->isActive())
        m_pendiente->start(restoDePausa());
}

void TEstTimer::refrescarDesdeEvento()
{
    // While the box of one failure is up, the next refreshes wait for it
    // instead of stacking boxes.
    if (m_mostrandoError)
        return;
    // An error here does not stop the repeating timer, so its next event tries again.
    try {
        TimerActualizar(FTimer.data());
    } catch (const std::exception &error) {
        m_mostrandoError = true;
        if (ui::Application != nullptr)
            ui::Application->ShowException(error);
        m_mostrandoError = false;
    }
}

void TEstTimer::abrirRegistroRemoto()
{
    if (!FCdsGnRgpro)
        throw rtl::Exception(u"El monitor de progreso no se ha inicializado"_s);
    if (!FDComCnction)
        throw rtl::Exception(u"El monitor de progreso no tiene conexión con el servidor de aplicaciones"_s);
    suite::SClientDataSet &registro = *FCdsGnRgpro;
    // Closed before each reading so that Open fetches the row afresh. The connection is set again
    // as well, because ActualizarEstado may have brought another one.
    registro.Close();
    registro.setRemoteServer(FDComCnction.data());
    registro.setProviderName(kProveedor);
    data::TParams &params = registro.Params();
    // The dataset lives for a whole run, so its parameters are created at the first reading and
    // only given new values afterwards.
    if (params.Count() == 0) {
        params.CreateParam(data::ftSmallint, u"PSM_COD_EMPR"_s, data::ptInput);
        params.CreateParam(data::ftInteger, u"PIN_RMT_IPRO"_s, data::ptInput);
        params.CreateParam(data::ftString, u"PST_COD_PROG"_s, data::ptInput);
        params.CreateParam(data::ftString, u"PST_COD_USUA"_s, data::ptInput);
    }
    params.ParamByName(u"PSM_COD_EMPR"_s).setAsSmallInt(FCodEmpr);
    params.ParamByName(u"PIN_RMT_IPRO"_s).setAsInteger(FInSessionID);
    registro.Open();
}

void InicializarEstado(ui::TGauge *pBarra, std::int32_t pInCantReg, QLabel *pLblInformacion, QLabel *pLblTiempo,
                       QLabel *pLblItemActual, QLabel *pLblDesProc, bool pBoLocal)
{
    if (EstTimer == nullptr)
        EstTimer = new TEstTimer();
    EstTimer->Inicializar(pBarra, pInCantReg, pLblInformacion, pLblTiempo, pLblItemActual, pLblDesProc, pBoLocal);
}

void RefrescarEstado(suite::SDCOMConnection *pDcomClient, std::int16_t pSmCodEmpr, std::int32_t pInSessionID,
                     ui::TGauge *pBarra, QLabel *pLblInformacion, QLabel *pLblTiempo, QLabel *pLblItemActual,
                     rtl::TDateTime pDtHorInic, QLabel *pLblDesProc, const QString &pStResRgpr)
{
    if (EstTimer != nullptr)
        EstTimer->ActualizarEstado(pDcomClient, pSmCodEmpr, pInSessionID, pBarra, pLblInformacion, pLblTiempo,
                                   pLblItemActual, pDtHorInic, pLblDesProc, pStResRgpr);
}

void FinalizarEstado()
{
    if (EstTimer != nullptr)
        EstTimer->FinalizarEstado();
}

// Afterwards RefrescarEstado and FinalizarEstado do nothing until InicializarEstado makes another
// monitor. Calling it without a monitor, or twice, is harmless because deleting null does nothing.
void LiberarEstado()
{
    delete EstTimer;
    EstTimer = nullptr;
}
