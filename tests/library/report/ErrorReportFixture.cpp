// The error report fixture's log rows, company row and logo, and the report prepared to a PDF.
#include "ErrorReportFixture.h"

#include "platform/rtl/DateTime.h"

#include <QBuffer>
#include <QImage>

#include <cmath>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace testing_report {

namespace {

data::TFieldDef def(const QString &name, data::TFieldType type, int size = 0, bool fixed = false)
{
    data::TFieldDef d;
    d.name = name;
    d.dataType = type;
    d.size = size;
    d.fixedChar = fixed;
    return d;
}

} // namespace

// The column order matters: setLogRows() gives its values by position in this same order. The last
// argument marks the two fixed-width columns.
std::vector<data::TFieldDef> logFields()
{
    using namespace data;
    return {def(u"COD_EMPR"_s, ftSmallint),
            def(u"RMT_LOGP"_s, ftInteger),
            def(u"COD_USUA"_s, ftString, 8, true),
            def(u"COD_PROG"_s, ftString, 8, true),
            def(u"FEC_PROC"_s, ftDateTime),
            def(u"RMT_ERRO"_s, ftInteger),
            def(u"TXT_ERRO"_s, ftMemo)};
}

QByteArray redLogo()
{
    QImage image(80, 50, QImage::Format_RGB32);
    image.fill(QColor(220, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void ErrorReportTest::SetUp()
{
    ASSERT_TRUE(m_folder.isValid());
    m_lib = std::make_unique<TDtmGnLibre>();
    m_lib->gStCodUsua = u"DEMO"_s;
    m_lib->gStCodProg = u"VIrAradu"_s;
    m_lib->gStTituloRpt = u"Reporte de Errores"_s;
    m_lib->gSmCodigoEmpresa = 1;
    // The error list is created here directly, without InicLog(), so that addListRows() can append
    // to it.
    m_lib->CdsRptErrores->CreateDataSet();

    m_company.FieldDefs() = {def(u"NOM_EMPR"_s, data::ftString, 60), def(u"NIT_EMPR"_s, data::ftString, 20),
                             def(u"PAI_EMPR"_s, data::ftSmallint), def(u"BMP_REPO"_s, data::ftGraphic)};
    m_company.CreateDataSet();
    m_company.Append();
    m_company.FieldByName(u"NOM_EMPR"_s).setAsString(u"Industrias Andinas S.A."_s);
    m_company.FieldByName(u"NIT_EMPR"_s).setAsString(u"900123456-7"_s);
    m_company.FieldByName(u"PAI_EMPR"_s).setAsInteger(57);
    // Latin-1 maps each byte to one character, so the PNG passes through the string unchanged;
    // decoding it as UTF-8 would damage bytes above 127.
    m_company.FieldByName(u"BMP_REPO"_s).setValue(Variant(QString::fromLatin1(redLogo())));
    m_company.Post();
    m_lib->frxDtsGnEmpre->setDataSet(&m_company);
}

void ErrorReportTest::addListRows(const QStringList &texts)
{
    for (const QString &text : texts) {
        m_lib->CdsRptErrores->Append();
        m_lib->CdsRptErrores->FieldByName(u"TXT_ERRO"_s).setAsString(text);
        m_lib->CdsRptErrores->Post();
    }
}

// Loads the log query from a data packet built in memory instead of running it on a database. Rows
// are numbered from 1 on each call: two texts give RMT_ERRO 1 and 2.
void ErrorReportTest::setLogRows(const QStringList &texts)
{
    std::vector<data::RecordValues> rows;
    std::int32_t number = 0;
    for (const QString &text : texts) {
        rows.push_back({Variant(std::int16_t{1}), Variant(std::int32_t{4711}), Variant(u"DEMO"_s),
                        Variant(u"VIrAradu"_s), Variant::fromDate(rtl::EncodeDate(2026, 12, 24)), Variant(++number),
                        Variant(text)});
    }
    m_lib->QryGnDloge->setXMLData(data::writeDataPacket(logFields(), rows));
}

// Prepares the report before exporting it; the prepared pages stay in the report, where bodyRows()
// can read them afterwards.
QString ErrorReportTest::exportPdf(const QString &name)
{
    const QString file = m_folder.filePath(name);
    m_lib->RptErrores->PrepareReport();
    m_lib->RptErrores->ExportToPdf(file);
    return file;
}

// Counts pages from 0 and returns nothing when the report is not prepared or has no such page. The
// pointers lead into the prepared pages, so they should not be kept past the next PrepareReport().
std::vector<const report::TPreparedItem *> ErrorReportTest::bodyRows(int page) const
{
    std::vector<const report::TPreparedItem *> rows;
    const auto prepared = m_lib->RptErrores->PreparedPages();
    if (prepared == nullptr || page >= prepared->pageCount())
        return rows;
    for (const report::TPreparedItem &item : prepared->pages[static_cast<std::size_t>(page)].items) {
        // Body rows are recognised by their width of 195.9. The tolerance is needed because that
        // decimal has no exact binary form: 195.905 counts, 195.92 does not.
        if (std::abs(item.rect.width() - 195.9) < 0.01)
            rows.push_back(&item);
    }
    return rows;
}

} // namespace testing_report
