// GenerarRptError against the server class in-process over a demo database,
// logged in as the demo user, on every backend: the provider "DtsPGnDloge"
// answers the run's log rows and the report shows them after the
// client-side list.

#include "library/UGnLibre.h"

#include "tests/appserver/AppServerFixture.h"
#include "tests/common/PdfTools.h"

#include "appserver/VIrAraduServer.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace testing_appserver;
using testing_db::succeeds;
using variant::Variant;

namespace {

// Each test starts from a database created for its backend, a logged-in server object and a
// company query opened through that server. The tests hand that query to GenerarRptError and look
// at what reaches the preview and the PDF. Log rows are inserted straight into GN_DLOGE over a
// second connection, while list rows are appended to the module's client-side data set, so the two
// sources meet only in the report. The company and session constants key both the inserted rows
// and the report call.
constexpr std::int16_t kCompany = 1;
constexpr std::int32_t kSession = 4711;

// The base form's company query, as the server registers it.
const QStringList kCompanyStatement = {
    u"SELECT E.COD_EMPR, E.NOM_EMPR, E.NIT_EMPR, E.PAI_EMPR, E.BMP_REPO"_s,
    u"FROM GN_EMPRE E, GN_USEMP U"_s,
    u"WHERE U.COD_EMPR = E.COD_EMPR"_s,
    u"  AND UPPER(RTRIM(U.COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA))"_s,
    u"ORDER BY E.COD_EMPR"_s,
};

class GenerarRptErrorServer : public AppServerTestBase, public ::testing::WithParamInterface<testing_db::Backend>
{
protected:
    // The order matters: the login comes before the company query opens, because the server
    // refuses a provider to a session that has not logged in.
    void SetUp() override
    {
        // A fatal failure inside createDatabase returns only from that function; this macro is
        // what stops SetUp from going on without a database.
        ASSERT_NO_FATAL_FAILURE(createDatabase(GetParam()));
        m_server = std::make_unique<appserver::VIrAraduServer>(database().serverConfig());
        ASSERT_EQ(programLogin(*m_server), 0);
        m_direct = database().connect();

        m_company = std::make_unique<suite::SClientDataSet>();
        m_company->setName(u"QryEmpresa"_s);
        m_company->setProviderName(u"DtsPGnEmpre"_s);
        m_company->setSQL(kCompanyStatement);
        m_company->Params().CreateParam(data::ftString, u"PST_COD_USUA"_s, data::ptInput);
        m_company->setAppServer(m_server.get());
        ASSERT_TRUE(succeeds([&] { m_company->Open(); }));
        // Leaves the cursor on company 1, the row whose NOM_EMPR the first test expects in the
        // page header.
        ASSERT_TRUE(m_company->Locate(u"COD_EMPR"_s, Variant(std::int32_t{kCompany})));

        m_lib = std::make_unique<TDtmGnLibre>();
        m_lib->gSmCodigoEmpresa = kCompany;
        m_lib->gStCodUsua = kUser;
        m_lib->gStCodProg = u"VIrAradu"_s;
        m_lib->gStTituloRpt = u"Reporte de Errores"_s;
        m_lib->CdsRptErrores->CreateDataSet();
        m_lib->RptErrores->setPreview(&m_preview);
    }

    // Releases users before what they use: the module refers to the company query and the preview,
    // and the company query to the server. m_preview is a plain member declared after m_lib, so
    // without the explicit reset it would be destroyed while the module still pointed to it.
    void TearDown() override
    {
        m_lib.reset();
        m_company.reset();
        m_server.reset();
        m_direct.reset();
        AppServerTestBase::TearDown();
    }

    // HORA is bound once but fills both ACT_HORA and FEC_PROC. Binding the text as a parameter
    // lets line breaks and markup arrive unchanged. A failed insert returns only from this helper,
    // not from the calling test.
    void insertLog(std::int16_t company, std::int32_t log, const QString &text)
    {
        data::TParams params;
        params.CreateParam(data::ftSmallint, u"EMPR"_s, data::ptInput).setAsSmallInt(company);
        params.CreateParam(data::ftInteger, u"LOGP"_s, data::ptInput).setAsInteger(log);
        params.CreateParam(data::ftDateTime, u"HORA"_s, data::ptInput).setAsDateTime(rtl::Now());
        params.CreateParam(data::ftString, u"TEXTO"_s, data::ptInput).setAsString(text);
        ASSERT_TRUE(succeeds([&] {
            m_direct->ExecSQL(u"INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, "
                              u"COD_PROG, FEC_PROC, RMT_THRD, TXT_ERRO) VALUES ('DEMO', :HORA, 'A', :EMPR, :LOGP, "
                              u"'DEMO', 'VIrAradu', :HORA, 0, :TEXTO)"_s,
                              params);
        }));
    }

    void addListRow(const QString &text)
    {
        m_lib->CdsRptErrores->Append();
        m_lib->CdsRptErrores->FieldByName(u"TXT_ERRO"_s).setAsString(text);
        m_lib->CdsRptErrores->Post();
    }

    std::unique_ptr<appserver::VIrAraduServer> m_server;
    std::unique_ptr<data::TADConnection> m_direct;
    std::unique_ptr<suite::SClientDataSet> m_company;
    std::unique_ptr<TDtmGnLibre> m_lib;
    report::TReportPreview m_preview;
};

TEST_P(GenerarRptErrorServer, ShowsTheListThenTheRunsLogRows)
{
    insertLog(kCompany, kSession, u"Fallo del servidor de correo\r\nreintento sin respuesta"_s);
    insertLog(kCompany, kSession, u"Empleado 1003: <b>sin jefe</b>"_s);
    // Another run, another company: not in the report.
    insertLog(kCompany, kSession + 1, u"De otra corrida"_s);
    // Both foreign texts begin with "De otra", so the single search at the end of the page check
    // covers the two of them.
    insertLog(2, kSession, u"De otra empresa"_s);
    addListRow(u"Empleado 1001: sin correo"_s);
    addListRow(u"Empleado 1002: contrato vencido"_s);

    int shown = 0;
    // The lambda holds a reference to a local counter while m_preview outlives the test body, so
    // no report may be shown after the body returns.
    QObject::connect(&m_preview, &report::TReportPreview::reportShown, [&shown] { ++shown; });
    ASSERT_TRUE(succeeds([&] { m_lib->GenerarRptError(kSession, m_company.get(), false); }));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(m_lib->frxDtsGnEmpre->DataSet(), m_company.get());
    // SetUp never gives the module a server; the log query gets it through the company query
    // passed to the call.
    EXPECT_EQ(m_lib->QryGnDloge->AppServer(), m_server.get());
    ASSERT_TRUE(m_lib->QryGnDloge->Active());
    EXPECT_EQ(m_lib->QryGnDloge->RecordCount(), 2);
    EXPECT_EQ(m_preview.pageCount(), 1);

    const QString file = folder().filePath(u"errores.pdf"_s);
    m_lib->RptErrores->ExportToPdf(file);
    const QStringList lines = testing_pdf::lines(testing_pdf::pageTexts(file).value(0));
    const QString companyName = rtl::Trim(m_company->FieldByName(u"NOM_EMPR"_s).AsString());
    EXPECT_TRUE(lines.join(u'\n').contains(companyName)) << lines.join(u'\n').toStdString();
    const qsizetype first = lines.indexOf(u"Empleado 1001: sin correo"_s);
    ASSERT_GE(first, 0) << lines.join(u'\n').toStdString();
    // Four records make five lines: two list rows, then a log row that breaks at its CR LF into
    // two, then one whose bold tags are gone from the extracted text.
    EXPECT_EQ(
        lines.mid(first, 5),
        (QStringList{u"Empleado 1001: sin correo"_s, u"Empleado 1002: contrato vencido"_s,
                     u"Fallo del servidor de correo"_s, u"reintento sin respuesta"_s, u"Empleado 1003: sin jefe"_s}));
    EXPECT_FALSE(lines.join(u'\n').contains(u"De otra"_s));

    // With ZELMAR_SCREENSHOT_DIR set: the page as printed and the preview.
    const QString shots = qEnvironmentVariable("ZELMAR_SCREENSHOT_DIR");
    // The file names are fixed, so a single backend writes them and the others cannot overwrite
    // the pictures.
    if (!shots.isEmpty() && GetParam() == testing_db::Backend::SQLite) {
        EXPECT_TRUE(testing_pdf::pageImage(file, 1, 100).save(shots + u"/error-report.png"_s));
        m_preview.resize(900, 640);
        m_preview.show();
        m_preview.zoomToPageWidth();
        m_preview.find(u"sin jefe"_s);
        EXPECT_TRUE(m_preview.grab().save(shots + u"/error-report-preview.png"_s));
    }

    // pBoCliente changes nothing; a second call prepares anew.
    ASSERT_TRUE(succeeds([&] { m_lib->GenerarRptError(kSession, m_company.get(), true); }));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(m_preview.pages()->pageText(0), m_lib->RptErrores->PreparedPages()->pageText(0));
}

TEST_P(GenerarRptErrorServer, ServerErrorsReachTheCallerAndNothingShows)
{
    // A session that never logged in: the server refuses the provider.
    appserver::VIrAraduServer stranger(database().serverConfig());
    // The company query already holds its rows from the logged-in server. Changing its server only
    // now makes the log query the request that is refused, and the exception must arrive before
    // anything is shown.
    m_company->setAppServer(&stranger);
    int shown = 0;
    QObject::connect(&m_preview, &report::TReportPreview::reportShown, [&shown] { ++shown; });
    EXPECT_THROW(m_lib->GenerarRptError(kSession, m_company.get(), false), rtl::Exception);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(m_preview.pageCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, GenerarRptErrorServer, testing_db::allBackends(), testing_db::backendParamName);

} // namespace
