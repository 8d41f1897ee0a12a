// TDtmNmCcont, the process data module: the remote datasets of the two candidate lists and their look-ups.
#pragma once

#include "platform/variant/Variant.h"
#include "suite/SClientDataSet.h"

#include <QObject>

// The process data module of the contract-expiry notices: the remote
// datasets of the candidate lists and their look-ups, all fed by providers
// of the application server through the form's connection (set with
// setRemoteServer once the form exists), whatever server it holds when a
// dataset opens.
class TDtmNmCcont : public QObject
{
    Q_OBJECT

public:
    explicit TDtmNmCcont(QObject *owner = nullptr);
    ~TDtmNmCcont() override;

    // Points every dataset of the module at the connection; not owned.
    void setRemoteServer(suite::SDCOMConnection *connection);

    suite::SClientDataSet *QryNmEmple = nullptr;  // probation list (DtsPNmEmple)
    suite::SClientDataSet *QryNmEmple2 = nullptr; // contract-expiry list (DtsPNmEmple2)
    suite::SClientDataSet *QryNmCvcon = nullptr;  // notice configuration (DtsPNmCvcon)
    suite::SClientDataSet *QryGnCalen = nullptr;  // company calendar (DtsPGnCalen)
    suite::SClientDataSet *QryNmContr = nullptr;  // contract with position and boss (DtsPNmContr)
    suite::SClientDataSet *QryNmCcont = nullptr;  // active contracts (DtsPNmCcont)
    suite::SClientDataSet *QryGnUsuar = nullptr;  // (DtsPGnUsuar)
    suite::SClientDataSet *QryBoxMail = nullptr;  // (DtsPBoxMail)
    suite::SClientDataSet *QryGnInfno = nullptr;  // (DtsPGnInfno)
    suite::SClientDataSet *QryGnCorno = nullptr;  // (DtsPGnCorno)

    // Calculated fields of QryNmContr: the boss's first and last names.
    void QryNmContrCalcFields(data::TDataSet &DataSet);

    // The general query the boss look-up runs on (the base form's); not
    // owned.
    void setGeneralQuery(suite::SClientDataSet *query) { m_generalQuery = query; }

private:
    // The named field of the boss's row, Null when the boss has no contract.
    // The company and the boss code go as parameters, never into the text.
    variant::Variant BuscarDatoJefe(const QString &pStCodigo, const QString &pStCampo);

    suite::SClientDataSet *m_generalQuery = nullptr;
};

// The single instance, created by the module's load entry point.
extern TDtmNmCcont *DtmNmCcont;
