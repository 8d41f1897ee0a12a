// What the error log writes without a database: the entry texts of the
// client-side list (prefixes removed, code texts, trimming, the 1024 cut),
// the statement texts per driver, the session flags and the error text file.

#include "library/UGnLibre.h"
#include "library/UGnLibre_p.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace {

// Returns the texts in list order. It walks the dataset itself, so the cursor ends up past the
// last entry and a caller cannot count on its position.
QStringList listOf(TDtmGnLibre &lib)
{
    QStringList texts;
    data::TDataSet &list = *lib.CdsRptErrores;
    for (list.First(); !list.Eof(); list.Next())
        texts.append(list.FieldByName(u"TXT_ERRO"_s).AsString());
    return texts;
}

// The marker for an empty list differs from an empty string, which is a real result: a message
// made of prefixes alone leaves an empty entry.
QString lastEntry(TDtmGnLibre &lib)
{
    const QStringList texts = listOf(lib);
    return texts.isEmpty() ? u"<none>"_s : texts.last();
}

// Gives each test a module whose client-side list is ready. InicLog() without arguments creates
// the empty list, and the list writers raise without it. ZELMAR_HOME is set first so that the
// constructor already sees the temporary folder.
class LogList : public ::testing::Test
{
protected:
    LogList()
    {
        qputenv("ZELMAR_HOME", QFile::encodeName(m_home.path()));
        lib = std::make_unique<TDtmGnLibre>();
        lib->InicLog();
    }

    QTemporaryDir m_home;
    std::unique_ptr<TDtmGnLibre> lib;
};

struct PrefixRow
{
    const char *name;
    QString message;
    QString entry;
};

void PrintTo(const PrefixRow &row, std::ostream *os)
{
    *os << row.name;
}

class DriverPrefixes : public LogList, public ::testing::WithParamInterface<PrefixRow>
{
};

TEST_P(DriverPrefixes, AreRemovedFromTheEntry)
{
    lib->GrabarLogQ2Cli(GetParam().message);
    EXPECT_EQ(lastEntry(*lib), GetParam().entry);
}

// Two rows show how the removals run. In [SQL [ODBC]Server]x, taking out [ODBC] leaves [SQL
// Server]x, and that prefix is removed in its turn, so x remains. In [[ODBC]ODBC]x the same prefix
// forms again behind the search position and stays. The row names become part of the test names,
// so they are limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DriverPrefixes,
    ::testing::Values(
        PrefixRow{"five_prefixes_and_dbo",
                  u"[Phys][ODBC][Microsoft][SQL Server Native Client 10.0][SQL Server]Deadlock on dbo.NM_CONTR"_s,
                  u"Deadlock on NM_CONTR"_s},
        PrefixRow{"any_case", u"[odbc][MICROSOFT][sql server]Error en DBO.GN_DLOGE"_s, u"Error en GN_DLOGE"_s},
        PrefixRow{"native_clients_11_and_12",
                  u"[SQL Server Native Client 11.0]uno [SQL Server Native Client 12.0]dos"_s, u"uno dos"_s},
        PrefixRow{"firedac_in_its_own_spelling", u"[FireDAC][Phys][PG]falla"_s, u"[PG]falla"_s},
        PrefixRow{"other_brackets_stay", u"[Oracle][ODBC]ORA-00001: [unique] violated"_s,
                  u"[Oracle]ORA-00001: [unique] violated"_s},
        PrefixRow{"every_occurrence", u"dbo.A junto a dbo.B"_s, u"A junto a B"_s},
        // Each removal works on what the one before left.
        PrefixRow{"removal_joins_a_later_prefix", u"[SQL [ODBC]Server]x"_s, u"x"_s},
        PrefixRow{"native_client_13_is_no_prefix", u"[SQL Server Native Client 13.0]x"_s,
                  u"[SQL Server Native Client 13.0]x"_s},
        PrefixRow{"accents_untouched", u"Falló [ODBC] el envío a «ñandú»"_s, u"Falló  el envío a «ñandú»"_s},
        // The search goes on from where the removal was, not from the start.
        PrefixRow{"removal_leaves_a_prefix_behind_it", u"[[ODBC]ODBC]x"_s, u"[ODBC]x"_s},
        PrefixRow{"prefix_at_the_end", u"falla: dbo."_s, u"falla:"_s},
        PrefixRow{"only_prefixes", u"[Phys]DBO.[firedac]"_s, QString()},
        PrefixRow{"half_a_prefix_at_the_end", u"falla [SQL Serv"_s, u"falla [SQL Serv"_s},
        // Only ASCII letters fold: the long s and the small capital B are no s and b.
        PrefixRow{"no_unicode_folding", u"[Phy\u017F][Microsoft]x d\u0299o."_s, u"[Phy\u017F]x d\u0299o."_s}),
    [](const ::testing::TestParamInfo<PrefixRow> &row) { return std::string(row.param.name); });

struct CodeRow
{
    const char *name;
    Variant code;
    QString text;
};

void PrintTo(const CodeRow &row, std::ostream *os)
{
    *os << row.name;
}

class CodeTexts : public LogList, public ::testing::WithParamInterface<CodeRow>
{
};

TEST_P(CodeTexts, FramedInTheBoldTag)
{
    lib->GrabarLogCli(GetParam().code, u"mensaje"_s);
    EXPECT_EQ(lastEntry(*lib), u"<b>"_s + GetParam().text + u":</b>  mensaje"_s);
}

// A number is rounded to a whole one, 7.6 giving 8, and a text that reads as a number is treated
// as one, so 015 gives 15. ERR is kept as it is, and a null code leaves the frame with nothing
// before the colon.
INSTANTIATE_TEST_SUITE_P(Table, CodeTexts,
                         ::testing::Values(CodeRow{"integer", Variant(std::int32_t(12)), u"12"_s},
                                           CodeRow{"fraction_rounds", Variant(7.6), u"8"_s},
                                           CodeRow{"negative", Variant(std::int32_t(-3)), u"-3"_s},
                                           CodeRow{"text_that_is_no_number", Variant(u"ERR"_s), u"ERR"_s},
                                           CodeRow{"text_number_loses_its_zeros", Variant(u"015"_s), u"15"_s},
                                           CodeRow{"null_gives_no_code", Variant::Null(), QString()}),
                         [](const ::testing::TestParamInfo<CodeRow> &row) { return std::string(row.param.name); });

TEST_F(LogList, ListWritersTrimTheMessageAndCutAt1024)
{
    // The message is trimmed before the frame goes on, so the two blanks after the code survive.
    // The tab goes together with the blanks.
    lib->GrabarLogCli(Variant(std::int32_t(5)), u"  con blancos \t"_s);
    lib->GrabarLogQ2Cli(u"   solo el mensaje  "_s);
    EXPECT_EQ(listOf(*lib), QStringList({u"<b>5:</b>  con blancos"_s, u"solo el mensaje"_s}));

    const QString longMessage = QString(2000, u'x');
    lib->GrabarLogCli(Variant(std::int32_t(5)), longMessage);
    EXPECT_EQ(lastEntry(*lib), QString(u"<b>5:</b>  "_s + longMessage).left(1024));
    lib->GrabarLogQ2Cli(longMessage);
    EXPECT_EQ(lastEntry(*lib), longMessage.left(1024));

    // A character of two UTF-16 units at the cut is not split in half.
    const QString emoji = u"😀"_s;
    // The emoji takes units 1024 and 1025, so a plain cut at 1024 would keep half of it; the entry
    // ends at 1023 instead. With 1022 letters before it, the emoji ends exactly at 1024 and is
    // kept, and the "b" is dropped.
    lib->GrabarLogQ2Cli(QString(1023, u'a') + emoji + u"b"_s);
    EXPECT_EQ(lastEntry(*lib), QString(1023, u'a'));
    lib->GrabarLogQ2Cli(QString(1022, u'a') + emoji + u"b"_s);
    EXPECT_EQ(lastEntry(*lib), QString(1022, u'a') + emoji);
}

TEST_F(LogList, EveryWriterMarksAnErrorAndTheListRestartsEmpty)
{
    lib->gStCodUsua = u"ANA"_s;
    lib->gSmCodigoEmpresa = 3;
    lib->gInRmtLogP = 99;
    EXPECT_FALSE(lib->gBoIndErro);
    lib->GrabarLogQ2Cli(u"uno"_s);
    EXPECT_TRUE(lib->gBoIndErro);
    lib->GrabarLogCli(Variant(std::int32_t(1)), u"dos"_s);
    EXPECT_EQ(listOf(*lib).size(), 2);

    // Starting the list clears the entries and the error mark but leaves user, company and log
    // number alone; those belong to the overload with arguments.
    lib->InicLog();
    EXPECT_FALSE(lib->gBoIndErro);
    EXPECT_TRUE(listOf(*lib).isEmpty());
    EXPECT_EQ(lib->gStCodUsua, u"ANA"_s);
    EXPECT_EQ(lib->gSmCodigoEmpresa, 3);
    EXPECT_EQ(lib->gInRmtLogP, 99);

    lib->GrabarLogCli(Variant(std::int32_t(1)), u"otra vez"_s);
    EXPECT_TRUE(lib->gBoIndErro);
}

// The module is used without InicLog(), so the list dataset has not been created and the writers
// have nothing to append to.
TEST(LogListNotStarted, ListWritersRaiseTheDatasetsError)
{
    TDtmGnLibre lib;
    EXPECT_THROW(lib.GrabarLogQ2Cli(u"x"_s), data::EDatabaseError);
    EXPECT_THROW(lib.GrabarLogCli(Variant(std::int32_t(1)), u"x"_s), data::EDatabaseError);
}

TEST(LogSession, CerrarLogGivesTheTimeOfTheCall)
{
    TDtmGnLibre lib;
    // The end time must lie between two readings of the clock; the 1999 date passed in has no
    // influence on it.
    const rtl::TDateTime before = rtl::Now();
    rtl::TDateTime end = 0;
    lib.CerrarLog(rtl::EncodeDate(1999, 1, 1), end);
    EXPECT_GE(end, before);
    EXPECT_LE(end, rtl::Now());
}

// The three forms, as each driver identifier gets them.
struct StatementRow
{
    const char *driver;
    bool sqlServerAppend;
    // True where the client has to supply RMT_ERRO, which adds a column and a parameter to the
    // insert. Where it is false, the insert leaves the column out.
    bool clientRowNumber;
};

class LogStatements : public ::testing::TestWithParam<StatementRow>
{
};

TEST_P(LogStatements, FollowTheDriver)
{
    const QString driver = QString::fromUtf8(GetParam().driver);
    // SQL Server joins texts with + and names the function CHAR, where the other drivers here get
    // || and CHR. The cast is needed for its older text column types, on which + does not work.
    const QString append = GetParam().sqlServerAppend
        ? u" TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + :PST_TXT_ERRO "_s
        : u" TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO "_s;
    // The WHERE defines an identity: company, log and thread by value, user and program without
    // regard to case or to the trailing blanks of their fixed-width columns.
    EXPECT_EQ(gnlibre::logUpdateStatement(driver),
              QStringList(
                  {u" UPDATE GN_DLOGE SET "_s, append, u" WHERE COD_EMPR = :PSM_COD_EMPR "_s,
                   u"   AND RMT_LOGP = :PIN_RMT_LOGP "_s, u"   AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA) "_s,
                   u"   AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG) "_s, u"   AND RMT_THRD = :PIN_RMT_THRD "_s}));

    QStringList insert = {u" INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, "_s,
                          u"                       COD_EMPR, RMT_LOGP, COD_USUA, "_s,
                          u"                       COD_PROG, FEC_PROC, "_s,
                          u"                       RMT_THRD, TXT_ERRO  "_s};
    // This column and its parameter further down go together; with one alone, the column and value
    // lists would differ in length.
    if (GetParam().clientRowNumber)
        insert.append(u", RMT_ERRO "_s);
    insert.append({u") "_s, u" VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA, "_s,
                   u"         :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, "_s,
                   u"         :PST_COD_PROG, :PDT_FEC_PROC, "_s, u"         :PIN_RMT_THRD, :PST_TXT_ERRO  "_s});
    if (GetParam().clientRowNumber)
        insert.append(u", :PIN_RMT_ERRO "_s);
    insert.append(u") "_s);
    EXPECT_EQ(gnlibre::logInsertStatement(driver), insert);
}

// SQL Server and Oracle cannot run here; their texts are checked as texts.
INSTANTIATE_TEST_SUITE_P(Drivers, LogStatements,
                         ::testing::Values(StatementRow{"MSSQL", true, false}, StatementRow{"mssql", true, false},
                                           StatementRow{"ORA", false, true}, StatementRow{"SQLite", false, false},
                                           StatementRow{"PG", false, false}, StatementRow{"ODBC", false, false}),
                         [](const ::testing::TestParamInfo<StatementRow> &row) {
                             return std::string(row.param.driver) + "_" + std::to_string(row.index);
                         });

// The folder is dropped, so the .exe inside a.exe.d plays no part. Repeated extensions all go,
// taking nom.exe.exe to nom. A bare .exe leaves nothing, which is the case in which a session
// without a program code cannot start.
TEST(LogExecutableName, EveryExeGoesWhateverItsCase)
{
    EXPECT_EQ(gnlibre::programOfExecutable(u"/opt/zelmar/VAVORI.EXE"_s), u"VAVORI"_s);
    EXPECT_EQ(gnlibre::programOfExecutable(u"/opt/zelmar/erp.Exe"_s), u"erp"_s);
    EXPECT_EQ(gnlibre::programOfExecutable(u"/opt/zelmar/zelmar-host"_s), u"zelmar-host"_s);
    EXPECT_EQ(gnlibre::programOfExecutable(u"/opt/a.exe.d/nom.exe.exe"_s), u"nom"_s);
    EXPECT_EQ(gnlibre::programOfExecutable(u"/opt/.exe"_s), QString());
}

class ErrorTextFile : public ::testing::Test
{
protected:
    ErrorTextFile() { qputenv("ZELMAR_HOME", QFile::encodeName(m_dir.path())); }

    // Reads the bytes without text conversion, so the CR LF endings show as they are. The marker
    // tells a file that cannot be opened from an empty one.
    QByteArray contents(const QString &fileName) const
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir m_dir;
};

TEST_F(ErrorTextFile, TitlesGoOneLineEachWithOneBlankAfterThem)
{
    const QString fileName = m_dir.filePath(u"Errores/2026/errores.txt"_s);
    {
        QDir().mkpath(m_dir.filePath(u"Errores/2026"_s));
        // An existing line shows that opening adds to the file and does not empty it. The inner
        // block closes this handle before the module opens the file.
        QFile earlier(fileName);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("anterior\r\n");
    }
    TDtmGnLibre lib;
    lib.AbrirArchivoErrores(fileName);
    EXPECT_TRUE(lib.gBoArchivoAbierto);
    // Each title is followed by one blank and CR LF, and its own blanks are kept: an empty title
    // gives a line of one blank, and the two trailing blanks of the third become three.
    lib.GrabarTitulo(u"Liquidación de Diciembre"_s);
    lib.GrabarTitulo(QString());
    lib.GrabarTitulo(u"  con blancos  "_s);
    // Written through at once, and held: nobody else may use it meanwhile.
    EXPECT_EQ(contents(fileName),
              QString(u"anterior\r\nLiquidación de Diciembre \r\n \r\n  con blancos   \r\n"_s).toUtf8());
    EXPECT_TRUE(lib.ArchivoenUso(fileName));
    EXPECT_FALSE(lib.gBoIndErro) << "a title is no error";

    lib.CerrarArchivoErrores();
    EXPECT_FALSE(lib.gBoArchivoAbierto);
    EXPECT_FALSE(lib.ArchivoenUso(fileName));
    // Closing a second time is allowed and does not raise.
    lib.CerrarArchivoErrores();
}

TEST_F(ErrorTextFile, MissingFolderIsMadeAndAClosedFileRaisesTheRuntimesError)
{
    TDtmGnLibre lib;
    try {
        lib.GrabarTitulo(u"sin archivo"_s);
        ADD_FAILURE() << "nothing raised";
    } catch (const rtl::EInOutError &e) {
        EXPECT_EQ(e.code(), 103);
    }
    const QString fileName = m_dir.filePath(u"nueva/carpeta/errores.txt"_s);
    lib.AbrirArchivoErrores(fileName);
    lib.GrabarTitulo(u"T"_s);
    lib.CerrarArchivoErrores();
    EXPECT_EQ(contents(fileName), QByteArray("T \r\n"));
    EXPECT_THROW(lib.GrabarTitulo(u"cerrado"_s), rtl::EInOutError);
}

TEST_F(ErrorTextFile, TheFileAndTheFolderItMakesAreTheOwnersAloneUnderTheUsualUmask)
{
    // The umask belongs to the whole process, so it is fixed to get a known result and put back
    // before the checks. With 022 alone, a new file would usually be readable by group and others.
    const mode_t previous = ::umask(022);
    const QString fileName = m_dir.filePath(u"Logs/errores.txt"_s);
    TDtmGnLibre lib;
    lib.AbrirArchivoErrores(fileName);
    lib.GrabarTitulo(u"Empleado 7 Ana Ruiz"_s);
    lib.CerrarArchivoErrores();
    ::umask(previous);
    // Qt's User flags give the rights of whoever runs the test, which overlap the owner's, so they
    // are masked out. What is left must be the owner's read and write, with nothing for group or
    // others.
    EXPECT_EQ(QFileInfo(fileName).permissions() & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QFileInfo(m_dir.filePath(u"Logs"_s)).permissions()
                  & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
