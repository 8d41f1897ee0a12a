// The error-log session and its database writers on the suite's real
// GN_DLOGE and GN_PROGR, on every backend: the program look-up, direct mode
// (one row per identity, texts joined by CR LF), cached mode (one row per
// error, batches of 50), the length rules and the failures.

#include "LogProbeRun.h"

#include "library/UGnLibre.h"
#include "library/UGnLibre_p.h"

#include "appserver/schema/Schema.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "tests/common/DatabaseFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_db::BackendTest;
using testing_db::succeeds;
using variant::Variant;

namespace {

constexpr std::int16_t kCompany = 1;
constexpr std::int32_t kLog = 5150;
const rtl::TDateTime kProcessDate = rtl::EncodeDate(2026, 12, 24);

// A GN_DLOGE row as rows() reads it back. rows() fills it by position, so the members must keep
// the order of the columns in its SELECT. ACT_HORA is not among them, so the time of writing is
// not compared here.
struct LogRow
{
    QString actUsua;
    QString actEsta;
    int codEmpr;
    int rmtLogp;
    QString codUsua;
    QString codProg;
    rtl::TDateTime fecProc;
    // Numbered by the database through its auto-increment key, so the tests compare it by sign or
    // order and not by value.
    int rmtErro;
    int rmtThrd;
    QString txtErro;
};

// Runs each test once per backend with two connections to the same database: connection() from the
// base fixture creates the schema and reads the results, while m_database is the one handed to the
// module. Reading through the other connection shows what the module has committed, not what it
// still holds in an open transaction.
class LogDb : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        qputenv("ZELMAR_HOME", QFile::encodeName(m_home.path()));
        ASSERT_TRUE(succeeds([&] { appserver::createSchema(connection()); }));
        // The mixed case lets the tests tell the master's spelling from the one a caller passes;
        // the shorter VAVORI below shows whether padding blanks are removed.
        exec(u"INSERT INTO GN_PROGR (COD_PROG, NOM_PROG) VALUES ('VIrAradu', 'Vencimiento de Contratos')"_s);
        exec(u"INSERT INTO GN_PROGR (COD_PROG, NOM_PROG) VALUES ('VAVORI', 'Vacaciones')"_s);
        m_database.setName(u"DBLog"_s);
        m_database.setDriverName(driverId());
        m_database.setSettings(settings());
        lib = std::make_unique<TDtmGnLibre>();
    }

    // The order matters: destroying the module sends rows that are still cached through
    // m_database, so that connection has to outlast it. It is closed before the base fixture takes
    // down its own side.
    void TearDown() override
    {
        lib.reset();
        m_database.Close();
        BackendTest::TearDown();
    }

    // Starts a direct-mode session. The assertion ends this helper alone, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void startLog(const QString &program = u"VIrAradu"_s, std::int32_t thread = 0)
    {
        ASSERT_TRUE(succeeds(
            [&] { lib->InicLog(program, kCompany, kLog, m_database, u"ana"_s, kProcessDate, QString(), thread); }));
    }

    // The cached counterpart of startLog(): rows wait in QryInsGnDlogeCache until a full batch,
    // AplicarLogCache() or the end of the session sends them.
    void startCachedLog(std::int32_t thread = 0)
    {
        ASSERT_TRUE(succeeds([&] {
            lib->InicLogCache(u"VIrAradu"_s, kCompany, kLog, m_database, u"ana"_s, kProcessDate, QString(), thread);
        }));
    }

    // Reads the whole table through connection(). Sorting by thread and then by row number gives a
    // predictable order as long as a test gives its sessions rising thread numbers.
    std::vector<LogRow> rows()
    {
        data::TADQuery q;
        q.setConnection(&connection());
        q.setSQL({u"SELECT ACT_USUA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, RMT_ERRO, "
                  u"RMT_THRD, TXT_ERRO FROM GN_DLOGE ORDER BY RMT_THRD, RMT_ERRO"_s});
        // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal
        // form. If the query fails to open, the Active() check below keeps the loop from running
        // and the caller gets an empty vector next to the reported failure.
        EXPECT_TRUE(succeeds([&] { q.Open(); }));
        std::vector<LogRow> result;
        for (q.First(); q.Active() && !q.Eof(); q.Next()) {
            result.push_back({q.FieldByName(u"ACT_USUA"_s).AsString(), q.FieldByName(u"ACT_ESTA"_s).AsString(),
                              q.FieldByName(u"COD_EMPR"_s).AsInteger(), q.FieldByName(u"RMT_LOGP"_s).AsInteger(),
                              rtl::TrimRight(q.FieldByName(u"COD_USUA"_s).AsString()),
                              rtl::TrimRight(q.FieldByName(u"COD_PROG"_s).AsString()),
                              q.FieldByName(u"FEC_PROC"_s).AsDateTime(), q.FieldByName(u"RMT_ERRO"_s).AsInteger(),
                              q.FieldByName(u"RMT_THRD"_s).AsInteger(), q.FieldByName(u"TXT_ERRO"_s).AsString()});
        }
        return result;
    }

    QStringList texts()
    {
        QStringList result;
        for (const LogRow &row : rows())
            result.append(row.txtErro);
        return result;
    }

    // GN_DLOGE again, refusing any text with "prohibido" in it.
    void refuseForbiddenTexts()
    {
        recreateLogTable(u", CONSTRAINT CK_SIN_PROHIBIDO CHECK (TXT_ERRO NOT LIKE '%prohibido%')"_s);
    }
    // GN_DLOGE again, taking every text.
    void acceptEveryText() { recreateLogTable(QString()); }

    // Replaces the table, so the rows it held are gone. The constraint text goes straight after
    // the last column and must bring its own leading comma; an empty string gives a table without
    // the extra rule.
    void recreateLogTable(const QString &constraint)
    {
        exec(u"DROP TABLE GN_DLOGE"_s);
        exec(u"CREATE TABLE GN_DLOGE (ACT_USUA VARCHAR(8) NOT NULL, ACT_HORA TIMESTAMP NOT NULL, "
             u"ACT_ESTA CHAR(1) NOT NULL, COD_EMPR SMALLINT NOT NULL, RMT_LOGP INTEGER NOT NULL, "
             u"COD_USUA CHAR(8) NOT NULL, COD_PROG CHAR(8) NOT NULL, FEC_PROC TIMESTAMP NOT NULL, RMT_ERRO "_s
             + testing_db::autoIncrementKey(backend()) + u", RMT_THRD INTEGER NOT NULL, TXT_ERRO TEXT"_s + constraint
             + u")"_s);
    }

    QTemporaryDir m_home;
    suite::SDatabase m_database;
    std::unique_ptr<TDtmGnLibre> lib;
};

TEST_P(LogDb, SessionTakesTheProgramAsTheMasterSpellsIt)
{
    ASSERT_NO_FATAL_FAILURE(startLog(u"viraradu"_s, 7));
    EXPECT_EQ(lib->gStCodProg, u"VIrAradu"_s);
    EXPECT_EQ(lib->gStCodUsua, u"ana"_s);
    EXPECT_EQ(lib->gSmCodigoEmpresa, kCompany);
    EXPECT_EQ(lib->gInRmtLogP, kLog);
    EXPECT_EQ(lib->gInRmtThrd, 7);
    EXPECT_EQ(lib->gDtFecProc, kProcessDate);
    EXPECT_FALSE(lib->gBoIndErro);
    EXPECT_FALSE(lib->QryGnProgr->Active());
    // Every query of the module now writes through the caller's connection.
    for (data::TADQuery *query : lib->findChildren<data::TADQuery *>(Qt::FindDirectChildrenOnly))
        EXPECT_EQ(query->Connection(), &m_database) << query->Name().toStdString();
    EXPECT_EQ(lib->QryUpdGnDloge->SQL(), gnlibre::logUpdateStatement(driverId()));
    EXPECT_EQ(lib->QryGnDlogeIns->SQL(), gnlibre::logInsertStatement(driverId()));

    // A shorter code comes back without the blanks of its fixed-width column.
    ASSERT_NO_FATAL_FAILURE(startLog(u"vavori"_s));
    EXPECT_EQ(lib->gStCodProg, u"VAVORI"_s);

    // The user code set first stays; a program the master lacks is no error.
    lib->InicLog(u"NOEXISTE"_s, 2, 9, m_database, u"otro"_s, kProcessDate, QString(), 0);
    EXPECT_EQ(lib->gStCodUsua, u"ana"_s);
    EXPECT_EQ(lib->gStCodProg, QString());
    EXPECT_EQ(lib->gSmCodigoEmpresa, 2);
}

// The first error of an identity inserts a row and the next one is appended to it. The identity is
// company, log, user, program and thread, as in the WHERE of the update statement.
TEST_P(LogDb, DirectModeJoinsTheErrorsOfAnIdentityInOneRow)
{
    ASSERT_NO_FATAL_FAILURE(startLog());
    ASSERT_TRUE(succeeds([&] { lib->GrabarLog(Variant(std::int32_t(12)), u"[ODBC]primero"_s); }));
    EXPECT_TRUE(lib->gBoIndErro);
    ASSERT_TRUE(succeeds([&] { lib->GrabarLogQ2(u"segundo"_s); }));

    const std::vector<LogRow> written = rows();
    ASSERT_EQ(written.size(), 1U);
    const LogRow &row = written[0];
    EXPECT_EQ(row.txtErro, u"<b>12:</b>  primero\r\nsegundo"_s);
    EXPECT_EQ(row.actUsua, u"ana"_s);
    EXPECT_EQ(row.actEsta, u"A"_s);
    EXPECT_EQ(row.codEmpr, kCompany);
    EXPECT_EQ(row.rmtLogp, kLog);
    EXPECT_EQ(row.codUsua, u"ana"_s);
    EXPECT_EQ(row.codProg, u"VIrAradu"_s);
    EXPECT_EQ(row.fecProc, kProcessDate);
    EXPECT_GT(row.rmtErro, 0) << "the database numbers the row";
    EXPECT_EQ(row.rmtThrd, 0);

    // Another thread number is another identity.
    ASSERT_NO_FATAL_FAILURE(startLog(u"VIrAradu"_s, 1));
    ASSERT_TRUE(succeeds([&] { lib->GrabarLogQ2(u"del hilo 1"_s); }));
    EXPECT_EQ(texts(), QStringList({u"<b>12:</b>  primero\r\nsegundo"_s, u"del hilo 1"_s}));
}

// The 1024 limit applies when GrabarLog() inserts a row, not when it appends to one, and
// GrabarLogQ2() does not cut at all. Unlike the list writers, these two keep the blanks around the
// message.
TEST_P(LogDb, DirectModeCutsANewRowOnlyAndKeepsTheBlanks)
{
    const QString first = QString(2000, u'a');
    const QString second = QString(2000, u'b');
    ASSERT_NO_FATAL_FAILURE(startLog());
    ASSERT_TRUE(succeeds([&] { lib->GrabarLog(Variant(std::int32_t(1)), first); }));
    ASSERT_TRUE(succeeds([&] { lib->GrabarLog(Variant(std::int32_t(2)), second); }));
    ASSERT_NO_FATAL_FAILURE(startLog(u"VIrAradu"_s, 1));
    ASSERT_TRUE(succeeds([&] { lib->GrabarLogQ2(first); }));
    ASSERT_NO_FATAL_FAILURE(startLog(u"VIrAradu"_s, 2));
    ASSERT_TRUE(succeeds([&] { lib->GrabarLog(Variant(u"ERR"_s), u"  con blancos  "_s); }));

    // The frame of code 1 with its two blanks takes 11 characters, so 1013 of the 2000 letters "a"
    // fit into 1024. The append then adds CR LF, another 11 characters and all 2000 letters "b",
    // which makes 3037 in the row. In the last entry the two blanks of the frame and the two of
    // the message make four.
    EXPECT_EQ(texts(),
              QStringList({QString(u"<b>1:</b>  "_s + first).left(1024) + u"\r\n<b>2:</b>  "_s + second, first,
                           u"<b>ERR:</b>    con blancos  "_s}));
}

// Cached mode leaves two rows under one identity. The direct session that follows shares it,
// because VIRARADU is resolved to VIrAradu and the thread is 0 again, so its update matches both
// rows and adds the text to each.
TEST_P(LogDb, DirectModeAppendsToEveryRowOfTheIdentity)
{
    ASSERT_NO_FATAL_FAILURE(startCachedLog());
    lib->GrabarLogQ2(u"uno"_s);
    lib->GrabarLogQ2(u"dos"_s);
    lib->AplicarLogCache();
    ASSERT_NO_FATAL_FAILURE(startLog(u"VIRARADU"_s));
    ASSERT_TRUE(succeeds([&] { lib->GrabarLogQ2(u"tres"_s); }));
    EXPECT_EQ(texts(), QStringList({u"uno\r\ntres"_s, u"dos\r\ntres"_s}));
}

TEST_P(LogDb, CachedModeWritesOneRowPerErrorWhenApplied)
{
    ASSERT_NO_FATAL_FAILURE(startCachedLog(3));
    const data::TField &rowNumber = lib->QryInsGnDlogeCache->FieldByName(u"RMT_ERRO"_s);
    EXPECT_EQ(rowNumber.AutoGenerateValue(), data::arAutoInc);
    EXPECT_TRUE(rowNumber.ReadOnly());

    const QString longText = QString(2000, u'z');
    lib->GrabarLog(Variant(7.6), u"[SQL Server]primero"_s);
    lib->GrabarLogQ2(longText);
    lib->GrabarLog(Variant(std::int32_t(9)), longText);
    EXPECT_TRUE(lib->gBoIndErro);
    EXPECT_TRUE(rows().empty()) << "nothing reaches the database before the batch is full";
    EXPECT_EQ(lib->QryInsGnDlogeCache->ChangeCount(), 3);

    lib->AplicarLogCache();
    EXPECT_EQ(lib->QryInsGnDlogeCache->ChangeCount(), 0);
    const std::vector<LogRow> written = rows();
    ASSERT_EQ(written.size(), 3U);
    EXPECT_EQ(written[0].txtErro, u"<b>8:</b>  primero"_s);
    EXPECT_EQ(written[1].txtErro, longText) << "the plain writer cuts nothing";
    EXPECT_EQ(written[2].txtErro, QString(u"<b>9:</b>  "_s + longText).left(1024));
    EXPECT_LT(written[0].rmtErro, written[1].rmtErro);
    EXPECT_LT(written[1].rmtErro, written[2].rmtErro);
    for (const LogRow &row : written) {
        EXPECT_EQ(row.codUsua, u"ana"_s);
        EXPECT_EQ(row.codProg, u"VIrAradu"_s);
        EXPECT_EQ(row.rmtLogp, kLog);
        EXPECT_EQ(row.rmtThrd, 3);
        EXPECT_EQ(row.fecProc, kProcessDate);
    }
    lib->AplicarLogCache();
    EXPECT_EQ(rows().size(), 3U) << "applying again writes nothing twice";
}

TEST_P(LogDb, TheRowThatFillsTheBatchSendsItWhole)
{
    ASSERT_NO_FATAL_FAILURE(startCachedLog());
    for (int i = 1; i < TDtmGnLibre::kLoteLogCache; ++i)
        lib->GrabarLogQ2(u"error "_s + QString::number(i));
    EXPECT_EQ(lib->QryInsGnDlogeCache->ChangeCount(), TDtmGnLibre::kLoteLogCache - 1);
    EXPECT_TRUE(rows().empty());

    lib->GrabarLogQ2(u"error 50"_s);
    EXPECT_EQ(lib->QryInsGnDlogeCache->ChangeCount(), 0);
    EXPECT_EQ(rows().size(), std::size_t(TDtmGnLibre::kLoteLogCache));

    lib->GrabarLogQ2(u"error 51"_s);
    EXPECT_EQ(lib->QryInsGnDlogeCache->ChangeCount(), 1);
    EXPECT_EQ(rows().size(), std::size_t(TDtmGnLibre::kLoteLogCache));
}

// Three ways a session can stop with rows still cached, each of which has to send them:
// CerrarLog(), the start of another session and the destruction of the module. Rising thread
// numbers keep the rows in the order in which they were logged.
TEST_P(LogDb, EndingOrReplacingACachedSessionLosesNoRow)
{
    ASSERT_NO_FATAL_FAILURE(startCachedLog());
    lib->GrabarLogQ2(u"al cerrar"_s);
    rtl::TDateTime end = 0;
    lib->CerrarLog(0, end);
    EXPECT_EQ(texts(), QStringList({u"al cerrar"_s}));

    ASSERT_NO_FATAL_FAILURE(startCachedLog(1));
    lib->GrabarLogQ2(u"antes de otra sesión"_s);
    ASSERT_NO_FATAL_FAILURE(startLog(u"VIrAradu"_s, 2));
    EXPECT_EQ(texts(), QStringList({u"al cerrar"_s, u"antes de otra sesión"_s}));

    ASSERT_NO_FATAL_FAILURE(startCachedLog(3));
    lib->GrabarLogQ2(u"al liberar el módulo"_s);
    lib.reset();
    EXPECT_EQ(texts().size(), 3);
}

TEST_P(LogDb, DirectModeFailuresCarryTheGrabarLogPrefix)
{
    refuseForbiddenTexts();
    ASSERT_NO_FATAL_FAILURE(startLog());
    try {
        lib->GrabarLog(Variant(std::int32_t(4)), u"texto prohibido"_s);
        ADD_FAILURE() << "nothing raised";
    } catch (const data::EDatabaseError &e) {
        EXPECT_TRUE(e.Message().startsWith(u"Error GrabarLog: "_s)) << e.Message().toStdString();
        // PostgreSQL folds unquoted names to lower case and SQLite keeps them as written, so the
        // case is ignored.
        EXPECT_TRUE(e.Message().contains(u"ck_sin_prohibido"_s, Qt::CaseInsensitive)) << e.Message().toStdString();
        // The prefix is 17 characters long with its final blank. What follows must not begin with
        // it again, as it would if two nested handlers each added it.
        EXPECT_FALSE(e.Message().mid(17).startsWith(u"Error GrabarLog"_s));
    }
    EXPECT_TRUE(lib->gBoIndErro);
    EXPECT_TRUE(rows().empty());

    // The count failing counts as well.
    exec(u"DROP TABLE GN_DLOGE"_s);
    try {
        lib->GrabarLogQ2(u"sin tabla"_s);
        ADD_FAILURE() << "nothing raised";
    } catch (const rtl::Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(u"Error GrabarLog: "_s)) << e.Message().toStdString();
    }
}

// A refused row does not raise and does not hold back its neighbours: of three rows the first and
// third are committed, and the second stays in the cache for a later try.
TEST_P(LogDb, CachedRowsTheDatabaseRefusesStayWaitingAndTheOthersAreDone)
{
    refuseForbiddenTexts();
    ASSERT_NO_FATAL_FAILURE(startCachedLog());
    lib->GrabarLogQ2(u"uno"_s);
    lib->GrabarLogQ2(u"prohibido"_s);
    lib->GrabarLogQ2(u"tres"_s);
    ASSERT_TRUE(succeeds([&] { lib->AplicarLogCache(); }));
    EXPECT_EQ(texts(), QStringList({u"uno"_s, u"tres"_s}));
    EXPECT_EQ(lib->QryInsGnDlogeCache->ChangeCount(), 1);
    EXPECT_FALSE(m_database.InTransaction());

    ASSERT_TRUE(succeeds([&] { lib->AplicarLogCache(); }));
    EXPECT_EQ(texts(), QStringList({u"uno"_s, u"tres"_s})) << "rows already written are not sent again";
    EXPECT_EQ(lib->QryInsGnDlogeCache->ChangeCount(), 1);
}

TEST_P(LogDb, ABatchWhoseCommitIsRefusedWaitsWholeAndGoesLater)
{
    // RMT_THRD must name a row of GN_HILOS, checked only at COMMIT: every
    // insert goes in and the commit is refused.
    exec(u"CREATE TABLE GN_HILOS (NUM_HILO INTEGER PRIMARY KEY)"_s);
    recreateLogTable(u", CONSTRAINT FK_HILO FOREIGN KEY (RMT_THRD) REFERENCES GN_HILOS (NUM_HILO) "
                     u"DEFERRABLE INITIALLY DEFERRED"_s);
    if (isSqlite()) {
        ASSERT_TRUE(succeeds([&] { m_database.ExecSQL(u"PRAGMA foreign_keys = ON"_s); }));
    }
    ASSERT_NO_FATAL_FAILURE(startCachedLog(7));
    lib->GrabarLogQ2(u"uno"_s);
    lib->GrabarLogQ2(u"dos"_s);
    // A refused commit differs from a refused row: it undoes the whole batch, so it is raised and
    // both rows go on waiting.
    EXPECT_THROW(lib->AplicarLogCache(), data::EDatabaseError);
    EXPECT_EQ(lib->QryInsGnDlogeCache->ChangeCount(), 2) << "the batch is not in the database, so it waits";
    EXPECT_TRUE(texts().empty());
    EXPECT_FALSE(m_database.InTransaction());

    exec(u"INSERT INTO GN_HILOS (NUM_HILO) VALUES (7)"_s);
    ASSERT_TRUE(succeeds([&] { lib->AplicarLogCache(); }));
    EXPECT_EQ(texts(), QStringList({u"uno"_s, u"dos"_s}));
    EXPECT_EQ(lib->QryInsGnDlogeCache->ChangeCount(), 0);
}

// A start first tries to send what the earlier session left. Here "uno" goes in and "prohibido" is
// refused, so the message counts 1 and the start is given up before the log number changes.
TEST_P(LogDb, CachedRowsThatCannotBeSentKeepANewSessionFromStartingAndStayWaiting)
{
    refuseForbiddenTexts();
    ASSERT_NO_FATAL_FAILURE(startCachedLog());
    lib->GrabarLogQ2(u"uno"_s);
    lib->GrabarLogQ2(u"prohibido"_s);
    try {
        lib->InicLogCache(u"VIrAradu"_s, kCompany, kLog + 1, m_database, u"ana"_s, kProcessDate, QString(), 1);
        ADD_FAILURE() << "nothing raised";
    } catch (const rtl::Exception &e) {
        EXPECT_EQ(e.Message(),
                  u"Error al iniciar Log de Errores: 1 errores de la sesión anterior no se pudieron grabar"_s);
    }
    EXPECT_EQ(lib->gInRmtLogP, kLog) << "the earlier session's identity stays";
    EXPECT_EQ(lib->QryInsGnDlogeCache->ChangeCount(), 1);
    EXPECT_EQ(texts(), QStringList({u"uno"_s}));

    // Once the database takes it, the next start sends it first.
    acceptEveryText();
    // Recreating the table removed "uno", so the waiting row is the one text found after this
    // start.
    ASSERT_NO_FATAL_FAILURE(startLog());
    EXPECT_EQ(texts(), QStringList({u"prohibido"_s}));
    EXPECT_EQ(lib->QryInsGnDlogeCache->ChangeCount(), 0);
}

TEST_P(LogDb, ACacheTheDatabaseCannotTakeAtAllTellsWhy)
{
    ASSERT_NO_FATAL_FAILURE(startCachedLog());
    lib->GrabarLogQ2(u"sin tabla"_s);
    exec(u"DROP TABLE GN_DLOGE"_s);
    try {
        lib->InicLog(u"VIrAradu"_s, kCompany, kLog, m_database, u"ana"_s, kProcessDate, QString(), 0);
        ADD_FAILURE() << "nothing raised";
    } catch (const rtl::Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(
            u"Error al iniciar Log de Errores: 1 errores de la sesión anterior no se pudieron grabar"_s))
            << e.Message().toStdString();
    }
    EXPECT_EQ(lib->QryInsGnDlogeCache->ChangeCount(), 1);
}

// Runs a probe program under different file names, since the session takes its program from the
// name of the executable. The probe reports its session as text lines, which are compared whole.
TEST_P(LogDb, WithoutAProgramCodeTheHostExecutableNamesIt)
{
    testing_log::ProbeInstallation installation(driverId(), settings());
    const QStringList started = {u"COD_PROG=VAVORI"_s, u"EMPRESA=1 LOG=6 HILO=4"_s};
    EXPECT_EQ(installation.run(installation.probeNamed(u"VAVORI.EXE"_s), {u"inic"_s, QString(), u"1"_s, u"6"_s}),
              started);
    // A program code made of blanks counts as missing too, and the lower-case file name is
    // resolved to the master's VAVORI.
    EXPECT_EQ(installation.run(installation.probeNamed(u"vavori.exe"_s), {u"inic"_s, u"   "_s, u"1"_s, u"6"_s}),
              started);

    // Nothing left of the name: the session does not start. The company is
    // already the new one; log and thread number are still the earlier ones.
    EXPECT_EQ(installation.run(installation.probeNamed(u".Exe"_s), {u"inic"_s, QString(), u"1"_s, u"6"_s}),
              QStringList({u"ERROR=Error al iniciar Log de Errores: El código de programa no ha sido encontrado en "
                           u"el maestro de programas."_s,
                           u"COD_PROG="_s, u"EMPRESA=1 LOG=5 HILO=3"_s}));
}

INSTANTIATE_TEST_SUITE_P(Backends, LogDb, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
