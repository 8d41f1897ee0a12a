// The demo's fixed catalog: its two companies and their logos, names and positions, the holidays.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QString>
#include <QStringList>

#include <array>

namespace appserver::demo {

struct Company
{
    int code;
    QString name;
    QString taxNumber;
    QString mailDomain;
    QColor primary;
    QColor secondary;
    bool mountains; // the logo's motif: mountains or waves
};

const std::array<Company, 2> &companies();

// A small logo in the company's colours, as PNG bytes.
QByteArray companyLogo(const Company &company);

// A binary value written into the statement for the driver `driverId`.
QString blobLiteral(const QString &driverId, const QByteArray &bytes);

// The word lists the demo's rows are drawn from (DemoWords.txt), in the
// file's order.
enum class WordList { Positions, FirstNames, SecondNames, LastNames };
const QStringList &wordList(WordList list);

// "MARÍA JOSÉ" -> "mariajose": the ASCII letters of a name for an address.
QString mailPart(const QString &name);

// The national holidays that never move, and Holy Thursday and Friday.
bool isHoliday(QDate day);

} // namespace appserver::demo
