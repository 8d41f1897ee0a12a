// TEstTimer, the progress monitor of a process, and the unit procedures the module calls to show a run's progress.
#pragma once

#include "platform/rtl/DateTime.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class QObject;

namespace data {
class TClientDataSet;
} // namespace data

namespace suite {
class SClientDataSet;
class SDCOMConnection;
} // namespace suite

namespace ui {
class TGauge;
} // namespace ui

// The progress monitor of a process: shows the row of the process register
// GN_RGPRO on the caller's bar and labels (current employee, elapsed time,
// "N de M", optional step description), the bar's colour moving from green
// through yellow to red as refreshes show items.
//
// Remote mode: the register is read through the provider "DtsPGnRgpro" of
// the caller's connection, at once on ActualizarEstado and every 10 seconds
// afterwards; the elapsed time runs to the server's clock
// ("BuscarFechaServidor"). Local mode: the caller writes the one row with
// RegistrarProceso, which refreshes at once; no timer runs.
//
// Remote reads are at least kPausaRemota apart: a refresh asked for sooner
// (the "Actualizar" button pressed again, the timer) is made when that time
// is up, once however often it was asked, and the user interface goes on
// meanwhile.
//
// The caller's bar, labels and connection are kept as guarded references:
// once the caller has destroyed them a refresh leaves them alone, and
// without bar or connection it does nothing.
class TEstTimer
{
public:
    static constexpr int kIntervalo = 10000;  // ms between timer refreshes
    static constexpr int kPausaRemota = 1332; // ms between remote reads

    TEstTimer();
    virtual ~TEstTimer();
    TEstTimer(const TEstTimer &) = delete;
    TEstTimer &operator=(const TEstTimer &) = delete;

    QPointer<suite::SDCOMConnection> FDComCnction;
    // Owned by the application object; freed by the destructor.
    QPointer<QTimer> FTimer;
    std::int16_t FCodEmpr = 0;
    std::int32_t FCantRegis = 0;
    std::int32_t FInSessionID = 0;
    QPointer<ui::TGauge> FBarra;
    QPointer<QLabel> FLblDesProc;
    QPointer<QLabel> FLblInfo;
    QPointer<QLabel> FLblTiempo;
    QPointer<QLabel> FLblItemActual;
    std::unique_ptr<suite::SClientDataSet> FCdsGnRgpro;
    std::unique_ptr<data::TClientDataSet> FZdsGnRgpro;
    rtl::TDateTime FDtHorInic = 0;
    double FCodEmpl = 0;
    double FColorRojo = 0;
    double FColorVerde = 0;
    double FPasosDeColor = 0;
    bool FBoLocal = false;
    QString FStKeyPrg;

    // Prepares a run of pInCantReg items: a fresh register of the mode, the
    // labels' first texts, a green bar. pLblDesProc may be null (the
    // previous one stays). The timer is not touched.
    void Inicializar(ui::TGauge *pBarra, std::int32_t pInCantReg, QLabel *pLblInformacion, QLabel *pLblTiempo,
                     QLabel *pLblItemActual, QLabel *pLblDesProc, bool pBoLocal);
    // Takes the run's settings and refreshes (see the class comment for a
    // remote refresh asked for too soon); the timer runs afterwards in
    // remote mode. A failed refresh leaves the timer stopped and raises.
    void ActualizarEstado(suite::SDCOMConnection *pDcomClient, std::int16_t pSmCodEmpr, std::int32_t pInSessionID,
                          ui::TGauge *pBarra, QLabel *pLblInformacion, QLabel *pLblTiempo, QLabel *pLblItemActual,
                          rtl::TDateTime pDtHorInic, QLabel *pLblDesProc, const QString &pStResRgpr);
    // One refresh, now. Raises the provider's, the server's and the
    // dataset's errors unchanged.
    void ActEstado();
    // The timer's event.
    void TimerActualizar(QObject *Sender);
    // Stops the timer and drops a refresh that was waiting.
    void FinalizarEstado();
    // Local mode: the register's one row becomes this item and the display
    // shows it; nothing in remote mode. pInNumRgpr 0 keeps the current
    // total. A row that cannot be written raises "Iniciar Registro del
    // Proceso: " + why.
    void RegistrarProceso(const QString &pStCodUsua, const QString &pStCodProg, std::int32_t pInIdProc,
                          std::int16_t pSmCodEmpr, double pDoCodEmpl, const QString &pStNomEmpl,
                          std::int32_t pSmNroRegi, const QString &pStResRgpr, const QString &pStDesRgpr,
                          rtl::TDateTime pDtFecRgpr, std::int32_t pInNumRgpr);

    // Whether a refresh waits for the end of the pause between remote reads.
    bool RefrescoPendiente() const;

private:
    bool enPausa() const;
    int restoDePausa() const;
    // A refresh asked for during the pause: one, when it ends.
    void posponer();
    // A refresh that Qt starts (timer, end of the pause): its error goes to
    // the application's default handling, one box at a time.
    void refrescarDesdeEvento();
    void abrirRegistroRemoto();

    QPointer<QTimer> m_pendiente;  // owned, like FTimer
    QElapsedTimer m_ultimaLectura; // since the last remote read
    bool m_mostrandoError = false;
};

// The module's single monitor; made by the first InicializarEstado.
extern TEstTimer *EstTimer;

// Makes EstTimer when there is none, then its Inicializar.
void InicializarEstado(ui::TGauge *pBarra, std::int32_t pInCantReg, QLabel *pLblInformacion, QLabel *pLblTiempo,
                       QLabel *pLblItemActual, QLabel *pLblDesProc, bool pBoLocal);
// EstTimer's ActualizarEstado; nothing before the first InicializarEstado.
void RefrescarEstado(suite::SDCOMConnection *pDcomClient, std::int16_t pSmCodEmpr, std::int32_t pInSessionID,
                     ui::TGauge *pBarra, QLabel *pLblInformacion, QLabel *pLblTiempo, QLabel *pLblItemActual,
                     rtl::TDateTime pDtHorInic, QLabel *pLblDesProc, const QString &pStResRgpr);
// EstTimer's FinalizarEstado, when it exists.
void FinalizarEstado();
// Frees EstTimer; the module's unload does it.
void LiberarEstado();
