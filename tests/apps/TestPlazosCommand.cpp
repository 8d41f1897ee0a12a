// zelmar-run --plazos as a monitoring job starts it: the session from
// $ZELMAR_HOME/Version/Sesion.ini, the server in-process or the daemon, over
// a demo database with its history of notices; the list against a count by
// hand from the database, the exit statuses, the report as PDF.

#include "tests/appserver/AppServerFixture.h"
#include "tests/appserver/ProgramRun.h"
#include "tests/common/PdfTools.h"

#include "platform/rtl/DateTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace Qt::StringLiterals;
using namespace testing_appserver;

namespace {

// Starts the command as a process and holds its list against one worked out independently from the
// database rows. handCount applies the notice rules to the contracts and the ledger, listed()
// reads the same employee-to-state map back from the printed lines, and the tests compare the two.
// SetUp leaves a local session and a database with notice history; tests that need the daemon,
// another company or other dates change that themselves. The remaining checks cover exit statuses,
// the PDF report and an ordinary run over the same history.
class PlazosCommand : public AppServerTestBase, public ::testing::WithParamInterface<testing_db::Backend>
{
protected:
    void SetUp() override
    {
        database().setNoticeHistory(true, 300);
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        ASSERT_TRUE(QDir().mkpath(version()));
        database().writeServerIni(version());
        writeSession(u"Local"_s, QString());
    }

    QString home() const { return folder().filePath(u"home"_s); }
    QString version() const { return home() + u"/Version"_s; }

    void writeSession(const QString &protocol, const QString &server)
    {
        writeSessionFile(version(), protocol, server, kPassword);
    }

    // zelmar-run --plazos, or the run itself with `plazos` false.
    CommandRun run(const QStringList &arguments, bool plazos = true)
    {
        // ZELMAR_HOME points at the test's own folder, so the command reads the session file
        // written by SetUp and not one belonging to the machine.
        QProcessEnvironment environment = database().daemonEnvironment();
        environment.insert(u"ZELMAR_HOME"_s, home());
        return runProgram(QStringLiteral(ZELMAR_RUN_EXE),
                          (plazos ? QStringList{u"--plazos"_s} : QStringList()) + arguments,
                          withoutDisplay(environment));
    }

    // The states counted by hand from the rows of the database: employee
    // code → state text, for the contracts of `company` ending in the next
    // `horizon` days.
    std::map<QString, QString> handCount(std::int16_t company, int horizon)
    {
        const auto db = database().connect(u"DBHandCount"_s);
        data::TParams params;
        params.CreateParam(data::ftSmallint, u"E"_s, data::ptInput).setAsSmallInt(company);
        const data::DataPacket period = db->selectRows(u"SELECT DIA_PREA FROM NM_PREAV WHERE COD_EMPR = :E"_s, params,
                                                       QString());
        // A company without a row in NM_PREAV counts with 30 days of notice.
        const int days = period.rows.empty() ? 30 : period.rows.front().at(0).toInteger();
        const data::DataPacket contracts = db->selectRows(
            u"SELECT COD_EMPL, NRO_CONT, FEC_INGR, FEC_VENC FROM NM_CONTR WHERE COD_EMPR = :E AND TIP_CONT = 'F' "
            u"AND IND_ACTI = 'A' AND FEC_VENC IS NOT NULL"_s,
            params, QString());
        const data::DataPacket ledger = db->selectRows(
            u"SELECT COD_EMPL, NRO_CONT, FEC_AVIS, TIP_DEST, EST_AVIS, FEC_ENVI FROM NM_AVISO WHERE COD_EMPR = :E "
            u"AND TIP_PERI = 'T'"_s,
            params, QString());
        const double today = rtl::Date();
        std::map<QString, QString> states;
        for (const data::RecordValues &c : contracts.rows) {
            const double ends = std::floor(c.at(3).toDate());
            // Both ends are included: a contract ending today is listed, and so is one ending
            // exactly `horizon` days from now. Whole days are compared, as floor has removed the
            // time of day.
            if (ends < today || ends > today + horizon)
                continue;
            const QString key = QString::number(c.at(0).toInteger());
            // The last day on which notice is still in time: a contract ending in 40 days with a
            // 30-day period gives 10 days from today.
            const double lastDay = ends - days;
            std::optional<double> accepted;
            bool uncertain = false;
            for (const data::RecordValues &a : ledger.rows) {
                // A notice counts for a contract if employee, contract number and end date agree
                // and its recipient type is E. Comparing the end date keeps notices given for an
                // earlier expiry of the same contract out. Text is trimmed because fixed-width
                // columns can come back padded with blanks.
                if (a.at(0).toInteger() != c.at(0).toInteger()
                    || a.at(1).toString().trimmed() != c.at(1).toString().trimmed()
                    || std::floor(a.at(2).toDate()) != ends || a.at(3).toString().trimmed() != u"E")
                    continue;
                if (a.at(4).toString().trimmed() == u"A") {
                    const double day = std::floor(a.at(5).toDate());
                    // Keeps the earliest accepted day, so a later repeat does not turn a timely
                    // notice into a late one.
                    accepted = accepted ? std::min(*accepted, day) : day;
                }
                uncertain = uncertain || a.at(4).toString().trimmed() == u"H";
            }
            QString state;
            // The order of these cases decides: a short contract needs no notice whatever the
            // ledger holds, and an accepted notice outweighs an uncertain one. The + 1 counts both
            // the first and the last day, so 1 to 30 January is 30 days and exempt, while 1 to 31
            // January is 31 and is not.
            if (ends - std::floor(c.at(2).toDate()) + 1 <= 30)
                state = u"no requiere preaviso"_s;
            else if (accepted)
                state = *accepted <= lastDay ? u"preavisado a tiempo"_s : u"preavisado tarde"_s;
            else if (uncertain)
                state = u"en duda"_s;
            else
                state = lastDay >= today ? u"pendiente"_s : u"plazo vencido"_s;
            // Keyed by employee alone, so the comparison needs at most one contract per employee
            // within the horizon; a second would overwrite the first.
            states[key] = state;
        }
        return states;
    }

    // Employee code → state text, from the command's lines.
    static std::map<QString, QString> listed(const QString &output)
    {
        std::map<QString, QString> states;
        const QStringList lines = output.split(u'\n');
        for (const QString &line : lines) {
            for (const QString &state : {u"plazo vencido"_s, u"en duda"_s, u"pendiente"_s, u"preavisado tarde"_s,
                                         u"preavisado a tiempo"_s, u"no requiere preaviso"_s}) {
                // The blank after the state ends the match at a whole word and skips headings and
                // totals that do not begin with a state.
                if (!line.startsWith(state + u' '))
                    continue;
                const qsizetype comma = line.lastIndexOf(u", contrato "_s);
                // Takes the last field set off by two blanks before the contract, then its first
                // word: from "pendiente  ...  1001 NOMBRE, contrato 5" the cut leaves "1001
                // NOMBRE", and the code is 1001. Searching for the last ", contrato " keeps a
                // comma inside the name from cutting too early.
                const QString code = line.left(comma).section(u"  "_s, -1).section(u' ', 0, 0);
                // The map would hide a repeated employee by overwriting the entry, so the repeat
                // is reported before the assignment.
                EXPECT_EQ(states.count(code), 0u) << "listed twice: " << code.toStdString();
                states[code] = state;
            }
        }
        return states;
    }
};

TEST_P(PlazosCommand, ListsEveryContractAsAHandCountFromTheDatabaseAndEndsWithFour)
{
    // The test does not create the informes folder, so the command has to, and the folder's
    // permissions are checked further down along with the file's.
    const QString pdf = folder().filePath(u"informes/plazos.pdf"_s);
    const CommandRun result = run({u"--reporte"_s, pdf});
    ASSERT_EQ(result.exitCode, 4) << shown(result);
    // Company 1 and 60 days stand for what the command uses when neither option is given; a change
    // of those defaults has to be repeated here.
    const std::map<QString, QString> expected = handCount(1, 60);
    const std::map<QString, QString> got = listed(result.output);
    EXPECT_EQ(got, expected) << shown(result);
    // The demo's history gives every state.
    std::map<QString, int> counts;
    for (const auto &[code, state] : expected)
        ++counts[state];
    // All six states must occur, otherwise the equality above could hold without having exercised
    // some of the rules.
    EXPECT_EQ(counts.size(), 6u) << shown(result);

    // The report: owner-only, every contract once, the counts of its first page.
    ASSERT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(QFile(pdf).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(QFile(QFileInfo(pdf).absolutePath()).permissions()
                  & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
              QFileDevice::Permissions());
    const QString text = testing_pdf::pageTexts(pdf).join(u"\n"_s);
    EXPECT_TRUE(text.contains(u"Plazos de Preaviso"_s));
    // count() finds substrings, so this also needs codes that appear nowhere else in the report: a
    // code 12 would be found inside 1234 too.
    for (const auto &[code, state] : expected)
        EXPECT_EQ(text.count(code), 1) << code.toStdString();
    // value(0) yields an empty text if the report has no pages, so the checks below fail instead
    // of reading past the end.
    const QString first = testing_pdf::pageTexts(pdf).value(0);
    for (const auto &[state, count] : counts) {
        EXPECT_TRUE(first.contains(state + u": "_s + QString::number(count)))
            << state.toStdString() << " " << count << "\n"
            << first.toStdString();
    }
    EXPECT_TRUE(first.contains(u"Contratos: "_s + QString::number(expected.size())));
}

// The first thing a new installation does: the default list of the demo,
// whose history has notices already sent and some uncertain, runs cleanly.
TEST_P(PlazosCommand, TheDemosFirstRunEndsCleanlyAndItsHistoryKeepsMessageIdsAsARunDoes)
{
    // The false leaves out --plazos, so this is the run that sends notices, not the list of
    // deadlines.
    const CommandRun first = run({u"--lista"_s, u"vencimiento"_s}, false);
    EXPECT_EQ(first.exitCode, 0) << shown(first);
    EXPECT_TRUE(first.output.contains(u"Proceso Terminado Exitosamente."_s)) << shown(first);
    EXPECT_TRUE(first.output.contains(u"ya habían sido enviados en una ejecución anterior"_s)) << shown(first);
    EXPECT_FALSE(first.output.contains(u"sin confirmación"_s)) << shown(first);

    // Its uncertain notices carry message ids as the run keeps them.
    const auto db = database().connect(u"DBUncertain"_s);
    const data::DataPacket ids = db->selectRows(
        u"SELECT IDE_MENS FROM NM_AVISO WHERE COD_EMPR = 1 AND EST_AVIS = 'H' ORDER BY IDE_MENS"_s, {}, QString());
    // Without this, an empty result would skip the loop and the test would pass having looked at
    // no id.
    ASSERT_FALSE(ids.rows.empty());
    for (const data::RecordValues &row : ids.rows)
        EXPECT_FALSE(row.at(0).toString().contains(u'<')) << row.at(0).toString().toStdString();
}

TEST_P(PlazosCommand, CompanyOfFortyFiveDaysThroughTheDaemon)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon(Listen::Unix));
    // The session file still says local; the protocol and server options given here take its place
    // for this command.
    const CommandRun result = run({u"--protocolo"_s, u"DCOM"_s, u"--servidor"_s, daemon().address(), u"--empresa"_s,
                                   u"2"_s, u"--horizonte"_s, u"90"_s});
    // The status depends on the state of this company's contracts, so just the 2 of a usage error
    // or refusal is ruled out before the lists are compared.
    ASSERT_NE(result.exitCode, 2) << shown(result);
    EXPECT_EQ(listed(result.output), handCount(2, 90)) << shown(result);
}

TEST_P(PlazosCommand, StatusesForMonitoring)
{
    const auto db = database().connect(u"DBStatus"_s);
    // Nothing at risk: only what was accepted in time stays active.
    db->ExecSQL(u"UPDATE NM_CONTR SET IND_ACTI = 'I' WHERE COD_EMPR = 1 AND TIP_CONT = 'F'"_s);
    CommandRun result = run({});
    EXPECT_EQ(result.exitCode, 0) << shown(result);
    EXPECT_TRUE(result.output.contains(u": 0 contratos"_s)) << shown(result);

    // One contract pending, its last day 10 days ahead: 3 only within --alerta.
    data::TParams dates;
    // From 400 days ago to 40 days ahead is 441 days, far above the 30 that need no notice, so the
    // contract calls for one.
    dates.CreateParam(data::ftDateTime, u"INGR"_s, data::ptInput).setAsDateTime(rtl::Date() - 400);
    dates.CreateParam(data::ftDateTime, u"VENC"_s, data::ptInput).setAsDateTime(rtl::Date() + 40);
    db->ExecSQL(u"UPDATE NM_CONTR SET IND_ACTI = 'A', FEC_INGR = :INGR, FEC_VENC = :VENC WHERE COD_EMPR = 1 "
                u"AND NRO_CONT IN (SELECT MIN(NRO_CONT) FROM NM_CONTR WHERE COD_EMPR = 1 AND TIP_CONT = 'F')"_s,
                dates);
    // With a notice left in the ledger the contract could count as notified or in doubt; without
    // any it is pending.
    db->ExecSQL(u"DELETE FROM NM_AVISO"_s);
    result = run({});
    EXPECT_EQ(result.exitCode, 0) << shown(result);
    EXPECT_TRUE(result.output.contains(u"(faltan 10 días)"_s)) << shown(result);
    // The same data now ends with 3: ten days remain and the limit is ten, so the limit itself is
    // included.
    result = run({u"--alerta"_s, u"10"_s});
    EXPECT_EQ(result.exitCode, 3) << shown(result);

    // Usage and refusals.
    result = run({u"--horizonte"_s, u"mucho"_s});
    EXPECT_EQ(result.exitCode, 2) << shown(result);
    // The company is created first so that the refusal concerns what the user may work in, not a
    // company that does not exist.
    db->ExecSQL(u"INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR) VALUES (8, 'AJENA')"_s);
    result = run({u"--empresa"_s, u"8"_s});
    EXPECT_EQ(result.exitCode, 2) << shown(result);
    EXPECT_TRUE(result.errors.contains(u"no puede trabajar en la empresa 8"_s)) << shown(result);
}

INSTANTIATE_TEST_SUITE_P(Backends, PlazosCommand, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
