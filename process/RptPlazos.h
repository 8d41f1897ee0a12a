// TRptPlazos, the "Plazos de Preaviso" report of every fixed-term contract's notice deadline within a horizon.
#pragma once

#include "platform/report/Report.h"
#include "platform/rtl/DateTime.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace suite {
class SClientDataSet;
class SDCOMConnection;
} // namespace suite

// "Plazos de Preaviso": the notice deadline of every active fixed-term
// contract of a company ending within a horizon, as the server computes it
// (provider "DtsPNmPlazo"), grouped by state, most urgent first, with a
// chart of the weeks ahead on its first page. The window shows it in the
// base form's preview area; zelmar-run --plazos prints its lines and writes
// it as PDF.
class TRptPlazos : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHorizonteDefecto = 60;

    // One contract as the server gave it.
    struct Plazo
    {
        double empleado = 0;
        QString nombre;
        QString contrato;
        QString cargo;
        QString jefe;
        rtl::TDateTime vence = 0;
        rtl::TDateTime limite = 0; // last day for notice
        int diasRestantes = 0;     // from today to the last day
        int diasPreaviso = 0;
        QChar estado; // V D P T A N
        QString textoEstado;
        std::optional<rtl::TDateTime> preaviso; // the day notice was accepted
        QStringList avisos;                     // one line per message of the ledger
        bool avisoAlEmpleado = true;            // the company's configuration sends it to the employee
    };

    // The states in the list's order, with the chart's colours.
    struct Estado
    {
        QChar codigo;
        QString texto;
        QColor color;
    };
    static const std::vector<Estado> &Estados();

    explicit TRptPlazos(QObject *owner = nullptr);
    ~TRptPlazos() override;

    // Reads the company's deadlines through the connection's server; raises
    // what the server raises (a company the user may not work for, say).
    void Cargar(suite::SDCOMConnection &connection, std::int16_t empresa, const QString &nombreEmpresa,
                int horizonte = kHorizonteDefecto);

    const std::vector<Plazo> &Plazos() const { return m_plazos; }
    int Horizonte() const { return m_horizonte; }
    int Conteo(QChar estado) const;
    // The warning when the company's configuration never sends the notice to
    // the employee's mailbox; empty otherwise.
    QString Advertencia() const;
    // "plazo vencido   vence 2027-01-14  último día 2026-12-15 (-20 días)  10000012 ANA PÉREZ, contrato 1-12-1".
    static QString Linea(const Plazo &plazo);

    // The report's template over what was loaded, built anew (not yet
    // prepared).
    report::TReport &Reporte();
    // Owner-only PDF; raises rtl::EInOutError when it cannot be written.
    void ExportarPdf(const QString &archivo);

private:
    void armar();

    std::vector<Plazo> m_plazos;
    QString m_empresa;
    int m_horizonte = kHorizonteDefecto;
    rtl::TDateTime m_hoy = 0;
    std::unique_ptr<report::TReport> m_reporte;
    std::vector<QObject *> m_fuentes; // the report's datasets, rebuilt with it
};
