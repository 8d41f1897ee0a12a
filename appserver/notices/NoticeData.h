// What a notice run reads from the database: its list, the period's configuration, recipients and bosses.
#pragma once

#include "RunInput.h"

#include "appserver/StatementRegistry.h"
#include "platform/data/Connection.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace notices {

// One employee of a run's list.
struct Candidate
{
    double employee = 0;
    QString firstName;
    QString lastName;
    QString contract;
    QString contractType;
    rtl::TDateTime hired = 0;
    std::optional<rtl::TDateTime> expires;
    QString mailbox;
    std::optional<double> boss;

    QString fullName() const;
};

// The row of NM_CVCON for the run's period type.
struct PeriodConfiguration
{
    QChar destination;      // TIP_DEST: E employee, J immediate boss, A both, C only the special address
    QString specialAddress; // COR_ESPE
    QString subject;        // ASU_CORR
    QString text;           // TEX_CORR
    bool html = false;      // TEX_ENRI = S
    bool letter = false;    // IMP_CORR = S
    int days = 0;           // NUM_DIAS
    QString logo, header, signature, footer;                                     // RUT_* of the pictures switched on
    double marginLeft = 20, marginRight = 20, marginTop = 20, marginBottom = 20; // MAR_*, millimetres
};

// GN_INFNO of the program for the run's period type, and GN_CORNO's
// further recipients.
struct ProgramConfiguration
{
    bool present = false;
    QString subject;        // ASU_NTOM
    QString body;           // CUE_RPOM
    bool employee = false;  // COR_EMPL
    bool boss = false;      // COR_JEIN
    bool upperBoss = false; // COR_JEES: the immediate boss's own boss
    struct Recipient
    {
        double employee = 0;
        QString name;
        QString address;
    };
    std::vector<Recipient> further;
};

struct Person
{
    QString firstName;
    QString lastName;
    QString mailbox;
    std::optional<double> boss;
};

// Reads through `connection`; raise data::EDatabaseError or rtl::Exception.
class NoticeData
{
public:
    // userCode: the run's user, bound to the statements' user parameters;
    // the statements' company parameters take the run's company only.
    NoticeData(data::TADConnection &connection, std::int16_t company, QString programCode, QString userCode);

    std::optional<PeriodConfiguration> period(QChar periodType);
    ProgramConfiguration program(QChar periodType);
    // The run's employees: the expiry list's statement with the range, or
    // the probation list computed with the company calendar.
    std::vector<Candidate> candidates(const RunInput &input, const PeriodConfiguration &configuration,
                                      rtl::TDateTime today);
    QString positionOf(const Candidate &candidate);
    std::optional<Person> person(double employee);
    QString companyName();
    QString companyTaxNumber();

private:
    std::vector<Candidate> rows(const data::DataPacket &packet);
    void readCompany();
    std::optional<Person> readPerson(double employee);
    appserver::SessionScope scope() const;

    data::TADConnection &m_connection;
    std::int16_t m_company;
    QString m_programCode;
    QString m_userCode;
    // Bosses recur on every line of a list.
    std::map<double, std::optional<Person>> m_people;
    QString m_companyName;
    QString m_companyTax;
    bool m_companyRead = false;
};

} // namespace notices
