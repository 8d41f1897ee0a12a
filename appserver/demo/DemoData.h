// The demo database of the suite laid out around a given day, with options for size, pictures and ledger history.
#pragma once

#include "platform/data/Connection.h"

#include <QDate>
#include <QString>

namespace appserver {

struct DemoOptions
{
    // Dates of contracts, calendars and hirings are laid out around this day.
    QDate today = QDate::currentDate();
    int employeesPerCompany = 300;
    // The demo user's login; the password is never built in.
    QString userCode = QStringLiteral("DEMO");
    QString password;
    quint32 seed = 20261222;
    // Where the companies' letter pictures are written (logo-empresa-N.png);
    // the expiry notice's letter names them. Empty: no files, and the
    // letter goes without a logo.
    QString pictureFolder;
    // Ledger rows of earlier notice runs (NM_AVISO) and a few contracts of
    // 30 days, so that the notice deadlines of the next 60 days show every
    // state: notices accepted in time and late, uncertain hand-overs, none.
    // Off by default: the runs of a fresh database then send every notice.
    bool noticeHistory = false;
};

// Creates the schema and fills it with realistic rows: two companies with
// logos, positions, employees with bosses and e-mail addresses, contracts
// of types I and F (active and inactive) so that both candidate lists of
// today are non-empty, a company calendar a year back and forward, notice
// configuration rows of types "A" and "T" (subject and text with merge
// fields, a letter with the company logo for "T") with the program's
// recipients (GN_INFNO, GN_CORNO), each company's notice period (NM_PREAV:
// 30 days for company 1, 45 for company 2), the program "VIrAradu",
// countries and political divisions, and the demo user.
// Everything happens in one transaction (the caller's, when one is open).
// Raises rtl::Exception, before touching the database, for fewer than 30 or
// more than 999 999 employees, an empty password or a user code that is
// empty, longer than 8 characters or holds a blank; data::EDatabaseError
// when the schema already exists or a statement fails.
void generateDemoData(data::TADConnection &connection, const DemoOptions &options);

} // namespace appserver
