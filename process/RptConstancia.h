// TRptConstancia, the "Constancia de Preaviso" report: one contract's notice and every message with its proof.
#pragma once

#include "platform/report/Report.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace suite {
class SDCOMConnection;
}

// "Constancia de Preaviso": the proof of one contract's notice of
// non-renewal as the server keeps it (method "ConstanciaAviso"): the
// company, employee, contract, end date, last day for notice and whether
// the notice was in time; then each message with its recipient, the time it
// was handed over, the mail server's reply, its message id, its SHA-256 (and
// whether the archived copy still matches it) and the letter's text.
class TRptConstancia : public QObject
{
    Q_OBJECT

public:
    explicit TRptConstancia(QObject *owner = nullptr);
    ~TRptConstancia() override;

    // Reads the proof through the connection's server; raises what the
    // server answers (no such contract, a company the user may not work for).
    void Cargar(suite::SDCOMConnection &connection, double empleado, const QString &contrato);

    const QString &Veredicto() const { return m_veredicto; }
    const QString &Estado() const { return m_estado; }
    // The state's letter, as "DtsPNmPlazo" gives it: V D P T A N.
    QChar CodigoEstado() const { return m_codigo; }
    int Mensajes() const { return static_cast<int>(m_mensajes.size()); }

    report::TReport &Reporte();
    // Owner-only PDF; raises rtl::EInOutError when it cannot be written.
    void ExportarPdf(const QString &archivo);

private:
    void armar();

    std::vector<QString> m_datos; // the contract's fields, in the template's order
    std::vector<std::vector<QString>> m_mensajes;
    QString m_veredicto;
    QString m_estado;
    QChar m_codigo;
    std::unique_ptr<report::TReport> m_reporte;
    std::vector<QObject *> m_fuentes;
};
