// The flag log on the suite's real GN_DLOGF and GN_CORMT, on every backend:
// the set-up, numbered rows and lines, the held flag file, and flags from
// two processes at once.

#include "tests/library/log/LogProbeRun.h"

#include "library/UGnLibre.h"

#include "appserver/schema/Schema.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "tests/common/DatabaseFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;
using testing_db::BackendTest;
using testing_db::succeeds;

namespace {

// Takes the flag log through its calling order: InicBanderas opens the flag file and binds the
// queries, GenerarBandera writes a line to the file and then a numbered row, and CerrarBanderas
// releases both. Results are read back from three places: the file, GN_DLOGF for the rows and
// GN_CORMT for the last number issued. Calls out of order and a device that refuses writes show
// that a flag whose line fails never reaches the database. Separate probe processes then compete
// for one file and for the number sequence.
constexpr std::int16_t kCompany = 1;
const rtl::TDateTime kProcessDate = rtl::EncodeDate(2026, 12, 24);

struct FlagRow
{
    int number;
    QString text;
    QString user;
    QString program;
    int log;
    rtl::TDateTime processDate;
};

class Banderas : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        // The variable belongs to the whole process, so each test points it to its own temporary
        // folder.
        qputenv("ZELMAR_HOME", QFile::encodeName(m_home.path()));
        ASSERT_TRUE(succeeds([&] { appserver::createSchema(connection()); }));
        // The company's highest flag so far is 7; another company's are higher.
        for (const auto &[company, flag] : {std::pair{1, 3}, std::pair{1, 7}, std::pair{2, 40}}) {
            // The text 'anterior' marks the seeded rows; flags() leaves them out by that text, so
            // no test may write a flag with it.
            exec(u"INSERT INTO GN_DLOGF (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, "
                 u"RMT_FLAG, TXT_FLAG) VALUES ('DEMO', '2026-12-01 08:00:00', 'A', %1, 1, 'DEMO', 'VIrAradu', %2, "
                 u"'anterior')"_s.arg(company)
                     .arg(flag));
        }
        // Two connections with equal settings lead to the same database. This one is passed to
        // InicBanderas, while DBGnLibre belongs to the module, and the first test checks which
        // query uses which.
        m_database.setName(u"DBProceso"_s);
        m_database.setDriverName(driverId());
        m_database.setSettings(settings());
        lib = std::make_unique<TDtmGnLibre>();
        lib->DBGnLibre->setDriverName(driverId());
        lib->DBGnLibre->setSettings(settings());
        lib->gSmCodigoEmpresa = kCompany;
        lib->gInRmtLogP = 808;
    }

    void TearDown() override
    {
        // The module goes first because it can hold a query bound to m_database and rows in the
        // database that the base class cleans up after.
        lib.reset();
        BackendTest::TearDown();
    }

    // Neither subfolder exists in a new temporary folder, so set-up has to create both levels.
    QString flagFile() const { return m_home.path() + u"/Banderas/hoy/banderas.txt"_s; }

    // Flags started on /dev/full, where every write to the file fails;
    // false on a system without it.
    bool startOnAFullDevice()
    {
        const QString full = u"/dev/full"_s;
        if (!QFile::exists(full))
            return false;
        lib->gStCodProg = u"VIrAradu"_s;
        // The device opens like an ordinary file and only its writes fail, so the set-up itself
        // must succeed.
        EXPECT_TRUE(succeeds([&] { lib->InicBanderas(full, m_database, u"ana"_s, kProcessDate); }));
        return true;
    }

    std::vector<FlagRow> flags(int company = kCompany)
    {
        data::TADQuery q;
        q.setConnection(&connection());
        // Ordering by number makes the first element the lowest new flag, which the tests rely on
        // when they index the result. The codes are trimmed on the right below because a backend
        // may return them padded.
        q.setSQL({u"SELECT RMT_FLAG, TXT_FLAG, COD_USUA, COD_PROG, RMT_LOGP, FEC_PROC FROM GN_DLOGF "
                  u"WHERE COD_EMPR = %1 AND TXT_FLAG <> 'anterior' ORDER BY RMT_FLAG"_s.arg(company)});
        // A fatal assertion cannot be used in a function that returns a value; the Active() test
        // in the loop ends it when the query did not open.
        EXPECT_TRUE(succeeds([&] { q.Open(); }));
        std::vector<FlagRow> rows;
        for (q.First(); q.Active() && !q.Eof(); q.Next()) {
            rows.push_back({q.FieldByName(u"RMT_FLAG"_s).AsInteger(), q.FieldByName(u"TXT_FLAG"_s).AsString(),
                            rtl::TrimRight(q.FieldByName(u"COD_USUA"_s).AsString()),
                            rtl::TrimRight(q.FieldByName(u"COD_PROG"_s).AsString()),
                            q.FieldByName(u"RMT_LOGP"_s).AsInteger(), q.FieldByName(u"FEC_PROC"_s).AsDateTime()});
        }
        return rows;
    }

    int cormt()
    {
        data::TADQuery q;
        q.setConnection(&connection());
        q.setSQL({u"SELECT RMT_MAXI FROM GN_CORMT WHERE COD_EMPR = 1 AND NOM_TABL = 'GN_DLOGF'"_s});
        EXPECT_TRUE(succeeds([&] { q.Open(); }));
        // -1 stands for a missing row, which the tests read as no number having been drawn yet for
        // company 1.
        return q.Active() && !q.IsEmpty() ? q.FieldByName(u"RMT_MAXI"_s).AsInteger() : -1;
    }

    static QStringList fileLines(const QString &fileName)
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return {u"<unreadable>"_s};
        const QByteArray bytes = file.readAll();
        // Each flag line ends in CR LF, so any other ending means that a line was only partly
        // written. The empty piece after the last CR LF is dropped by the split.
        EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n")) << "a line was left unfinished";
        return QString::fromUtf8(bytes).split(u"\r\n"_s, Qt::SkipEmptyParts);
    }

    QTemporaryDir m_home;
    suite::SDatabase m_database;
    std::unique_ptr<TDtmGnLibre> lib;
};

TEST_P(Banderas, TwoFlagsAfterSevenAreEightAndNine)
{
    lib->gStCodProg = u"VIrAradu"_s;
    ASSERT_TRUE(succeeds([&] { lib->InicBanderas(flagFile(), m_database, u"ana"_s, kProcessDate); }));
    EXPECT_TRUE(QFileInfo(flagFile()).dir().exists()) << "the folder is made";
    EXPECT_TRUE(lib->gBoBanderasAbierto);
    EXPECT_TRUE(lib->gQrTemporalB != nullptr);
    EXPECT_EQ(lib->gQrTemporalB->Connection(), lib->DBGnLibre) << "flags go through the module's own connection";
    // Only the counting query uses the connection handed in.
    EXPECT_EQ(lib->QryGnDlogeCount->Connection(), &m_database);
    EXPECT_EQ(lib->gDataIB.at(1).toString(), u"GN_DLOGF"_s);

    ASSERT_TRUE(succeeds([&] { lib->GenerarBandera(u"Inicio del proceso"_s); }));
    ASSERT_TRUE(succeeds([&] { lib->GenerarBandera(u"Empleado 1030 enviado: «ñandú»"_s); }));
    EXPECT_TRUE(lib->ArchivoenUso(flagFile())) << "the flag file is held while open";
    // The file is read through a second handle before the close, so a line still waiting in a
    // buffer would be missing here.
    EXPECT_EQ(fileLines(flagFile()), QStringList({u"Inicio del proceso"_s, u"Empleado 1030 enviado: «ñandú»"_s}))
        << "each line reaches the file at once";

    lib->CerrarBanderas(0, 0);
    EXPECT_FALSE(lib->gBoBanderasAbierto);
    EXPECT_EQ(lib->gQrTemporalB, nullptr);
    EXPECT_FALSE(lib->ArchivoenUso(flagFile()));

    const std::vector<FlagRow> rows = flags();
    ASSERT_EQ(rows.size(), 2U);
    // The next number continues company 1's highest flag, 7; the 40 of company 2 plays no part.
    // GN_CORMT had no row for this table, so the start comes from the flags themselves.
    EXPECT_EQ(rows[0].number, 8);
    EXPECT_EQ(rows[1].number, 9);
    EXPECT_EQ(rows[1].text, u"Empleado 1030 enviado: «ñandú»"_s);
    for (const FlagRow &row : rows) {
        EXPECT_EQ(row.user, u"ana"_s);
        EXPECT_EQ(row.program, u"VIrAradu"_s);
        EXPECT_EQ(row.log, 808);
        EXPECT_EQ(row.processDate, kProcessDate);
    }
    EXPECT_EQ(cormt(), 9);
    EXPECT_TRUE(flags(2).empty());
}

TEST_P(Banderas, SetUpKeepsTheCodesAlreadySetAndAppendsToTheFile)
{
    {
        // Opening a QFile for writing does not create folders, so the test has to make them before
        // it can leave an earlier file there.
        QDir().mkpath(QFileInfo(flagFile()).absolutePath());
        QFile earlier(flagFile());
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("de ayer\r\n");
    }
    lib->gStCodProg = u"ZNMCCONT"_s;
    lib->gStCodUsua = u"ana"_s;
    // A date 30 days off shows that set-up replaces it, while the program and user codes set above
    // are kept.
    lib->gDtFecProc = kProcessDate - 30;
    lib->InicBanderas(flagFile(), m_database, u"otro"_s, kProcessDate);
    EXPECT_EQ(lib->gStCodProg, u"ZNMCCONT"_s);
    EXPECT_EQ(lib->gStCodUsua, u"ana"_s);
    EXPECT_EQ(lib->gDtFecProc, kProcessDate);
    lib->GenerarBandera(u"hoy"_s);
    lib->CerrarBanderas(0, 0);
    EXPECT_EQ(fileLines(flagFile()), QStringList({u"de ayer"_s, u"hoy"_s}));

    // Again: the process date is always replaced, the user only when empty.
    lib->gStCodUsua.clear();
    lib->InicBanderas(flagFile(), m_database, u"luis"_s, kProcessDate + 1);
    EXPECT_EQ(lib->gStCodUsua, u"luis"_s);
    EXPECT_EQ(lib->gDtFecProc, kProcessDate + 1);
    lib->CerrarBanderas(0, 0);
}

TEST_P(Banderas, OutsideTheCallingOrderNothingReachesTheDatabase)
{
    try {
        lib->GenerarBandera(u"sin iniciar"_s);
        ADD_FAILURE() << "nothing raised";
    } catch (const rtl::EInOutError &e) {
        // The error comes from the file that was never opened. As the line is written before a
        // number is drawn, neither table is touched.
        EXPECT_EQ(e.code(), 103);
    }
    // Closing without a set-up must pass quietly.
    lib->CerrarBanderas(0, 0);
    EXPECT_TRUE(flags().empty());
    EXPECT_EQ(cormt(), -1) << "no number was drawn";

    lib->gStCodProg = u"VIrAradu"_s;
    lib->InicBanderas(flagFile(), m_database, u"ana"_s, kProcessDate);
    lib->CerrarBanderas(0, 0);
    // A close brings back the state before set-up, so the next flag fails in the same way as one
    // never started.
    EXPECT_THROW(lib->GenerarBandera(u"ya cerrado"_s), rtl::EInOutError);
    EXPECT_TRUE(flags().empty());
}

TEST_P(Banderas, AFailedLineStopsTheFlagBeforeTheDatabase)
{
    if (!startOnAFullDevice())
        GTEST_SKIP() << "no /dev/full on this system";
    try {
        lib->GenerarBandera(u"no cabe"_s);
        ADD_FAILURE() << "nothing raised";
    } catch (const rtl::EInOutError &e) {
        // A different code from that of an unopened file: here the file is open and the write
        // itself fails.
        EXPECT_EQ(e.code(), 101);
    }
    EXPECT_TRUE(flags().empty());
    EXPECT_EQ(cormt(), -1) << "no number was drawn";
    // Whether the close reports the lost line again is the C library's
    // business; the service is closed either way.
    try {
        lib->CerrarBanderas(0, 0);
    } catch (const rtl::EInOutError &) {
    }
    EXPECT_FALSE(lib->gBoBanderasAbierto);
    EXPECT_EQ(lib->gQrTemporalB, nullptr);
}

TEST_P(Banderas, AFailedCloseLeavesTheFlagsOpenUntilTheNextClose)
{
    if (!startOnAFullDevice())
        GTEST_SKIP() << "no /dev/full on this system";
    // A line still in the buffer: the close is what finds the disk full.
    lib->gTxArcBand.Writeln(u"sin escribir"_s);
    // The exception leaves the open mark and the query as they were, so a caller can tell that the
    // close is still due and call it again.
    EXPECT_THROW(lib->CerrarBanderas(0, 0), rtl::EInOutError);
    EXPECT_TRUE(lib->gBoBanderasAbierto);
    EXPECT_NE(lib->gQrTemporalB, nullptr);

    ASSERT_TRUE(succeeds([&] { lib->CerrarBanderas(0, 0); }));
    EXPECT_FALSE(lib->gBoBanderasAbierto);
    EXPECT_EQ(lib->gQrTemporalB, nullptr);
}

TEST_P(Banderas, WithoutAProgramCodeTheHostExecutableNamesIt)
{
    testing_log::ProbeInstallation installation(driverId(), settings());
    const QString file = m_home.path() + u"/erp.txt"_s;
    // The code is derived from the name of the running executable, which this test program cannot
    // change for itself, so a probe is run under another name. ERP.EXE gives ERP, without the
    // extension.
    const QStringList output = installation.run(installation.probeNamed(u"ERP.EXE"_s),
                                                {u"banderas"_s, file, u"1"_s, u"1"_s, u"desde ERP"_s});
    EXPECT_EQ(output, QStringList({u"COD_PROG=ERP"_s, u"OK"_s}));
    const std::vector<FlagRow> rows = flags();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].program, u"ERP"_s);
    EXPECT_EQ(rows[0].number, 8);
}

TEST_P(Banderas, TwoProcessesAtOnceNeverShareANumberNorTheFile)
{
    testing_log::ProbeInstallation installation(driverId(), settings());
    const QString probe = installation.probeNamed(u"VIrAradu"_s);
    const QString shared = m_home.path() + u"/compartido.txt"_s;

    // One flag file: the second writer waits for the first to close it.
    {
        auto first = installation.start(probe, {u"banderas"_s, shared, u"1"_s, u"1"_s, u"primero"_s});
        // Both processes are started before the output of either is awaited; reading the first
        // one's lines any earlier would run them one after the other and test no contention.
        auto second = installation.start(probe, {u"banderas"_s, shared, u"1"_s, u"1"_s, u"segundo"_s});
        EXPECT_EQ(testing_log::ProbeInstallation::linesOf(*first), QStringList({u"COD_PROG=VIrAradu"_s, u"OK"_s}));
        EXPECT_EQ(testing_log::ProbeInstallation::linesOf(*second), QStringList({u"COD_PROG=VIrAradu"_s, u"OK"_s}));
    }
    QStringList lines = fileLines(shared);
    // Which process gets the file first is left open, so the lines are sorted before comparing.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, QStringList({u"primero 1"_s, u"segundo 1"_s}));
    std::vector<FlagRow> rows = flags();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].number, 8);
    EXPECT_EQ(rows[1].number, 9);
    EXPECT_EQ(cormt(), 9);

    // A file each, many flags side by side: the numbers still never repeat.
    constexpr int kFlags = 25;
    {
        const QString count = QString::number(kFlags);
        auto first = installation.start(probe, {u"banderas"_s, m_home.path() + u"/a.txt"_s, u"1"_s, count, u"a"_s});
        auto second = installation.start(probe, {u"banderas"_s, m_home.path() + u"/b.txt"_s, u"1"_s, count, u"b"_s});
        // value(1) gives an empty string when a probe ended early, which fails the comparison
        // instead of reading out of range.
        EXPECT_EQ(testing_log::ProbeInstallation::linesOf(*first).value(1), u"OK"_s);
        EXPECT_EQ(testing_log::ProbeInstallation::linesOf(*second).value(1), u"OK"_s);
    }
    EXPECT_EQ(fileLines(m_home.path() + u"/a.txt"_s).size(), kFlags);
    EXPECT_EQ(fileLines(m_home.path() + u"/b.txt"_s).size(), kFlags);
    rows = flags();
    // Two rows remain from the shared file and each process adds 25, which makes 52.
    ASSERT_EQ(rows.size(), std::size_t(2 + 2 * kFlags));
    std::set<int> numbers;
    for (const FlagRow &row : rows)
        numbers.insert(row.number);
    // The set drops duplicates, so equal sizes mean that each number is unique. Together with the
    // limits below this also rules out gaps: 8 to 59 is exactly 52 numbers.
    EXPECT_EQ(numbers.size(), rows.size()) << "a number was issued twice";
    EXPECT_EQ(*numbers.begin(), 8);
    EXPECT_EQ(*numbers.rbegin(), 9 + 2 * kFlags);
    EXPECT_EQ(cormt(), 9 + 2 * kFlags);
}

INSTANTIATE_TEST_SUITE_P(Backends, Banderas, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
