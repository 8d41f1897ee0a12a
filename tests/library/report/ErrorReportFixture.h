// A library data module with its error-log rows loaded straight into its list: the error report without a server.
#pragma once

#include "library/UGnLibre.h"

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataPacket.h"

#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace testing_report {

// The library data module with its client-side list open, a company row of
// its own for the header and the log rows loaded straight into QryGnDloge
// (the rows the provider would send), so that the error report runs
// without a server.
class ErrorReportTest : public ::testing::Test
{
protected:
    void SetUp() override;

    TDtmGnLibre &lib() { return *m_lib; }
    data::TClientDataSet &company() { return m_company; }

    void addListRows(const QStringList &texts);
    void setLogRows(const QStringList &texts);

    // Prepares the report and writes it to a PDF in the test's folder.
    QString exportPdf(const QString &name = QStringLiteral("errores.pdf"));
    // The body rows of a prepared page: the boxes over the full printable width.
    std::vector<const report::TPreparedItem *> bodyRows(int page) const;

    const QTemporaryDir &folder() const { return m_folder; }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<TDtmGnLibre> m_lib;
    data::TClientDataSet m_company;
};

// The columns of the provider's answer for QryGnDloge.
std::vector<data::TFieldDef> logFields();
// A red PNG, as BMP_REPO holds the logo.
QByteArray redLogo();

} // namespace testing_report
