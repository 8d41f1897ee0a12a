// The suite's client dataset and the connection it reaches its provider
// through: which server answers across a reconnect, and what a closed or
// destroyed connection gives. Servers of the test's own that say which of
// them answered; the routes to a real server are in TestFrmFormaProcesos.cpp
// and the process tests.

#include "suite/SClientDataSet.h"
#include "suite/SDCOMConnection.h"

#include "platform/data/DataTypes.h"
#include "platform/rtl/Exceptions.h"
#include "tests/common/Refusal.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using testing_env::refusalOf;
using suite::SClientDataSet;
using suite::SDCOMConnection;
using variant::Variant;

namespace {

const QString kNotOpen = u"La conexión con el servidor de aplicaciones no está abierta"_s;

// Answers every provider with one row: the serial of the server object.
class SerialServer : public com::IAppServer
{
public:
    explicit SerialServer(int serial)
        : m_serial(serial)
    {
    }
    Variant Invoke(const QString &, variant::VariantArray &) override { return Variant(std::int32_t(m_serial)); }
    data::DataPacket GetRecords(const QString &, const QString &, const data::TParams &) override
    {
        data::TFieldDef serial;
        serial.name = u"SERIAL"_s;
        serial.dataType = data::ftInteger;
        return {{serial}, {{Variant(std::int32_t(m_serial))}}};
    }

private:
    int m_serial;
};

class RemoteDataSet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SDCOMConnection::setLocalServerFactory([this] { return std::make_unique<SerialServer>(++made); });
        connection = std::make_unique<SDCOMConnection>();
        connection->setProtocol(u"Local"_s);
        dataSet.setName(u"QryPrueba"_s);
        dataSet.setProviderName(u"DtsPPrueba"_s);
        dataSet.setSQL({u"select 1"_s});
    }
    void TearDown() override { SDCOMConnection::setLocalServerFactory({}); }

    // The serial of the server that answered the dataset's open.
    int openedFrom()
    {
        dataSet.Close();
        dataSet.Open();
        return dataSet.FieldByName(u"SERIAL"_s).AsInteger();
    }

    int made = 0;
    std::unique_ptr<SDCOMConnection> connection;
    SClientDataSet dataSet;
};

TEST_F(RemoteDataSet, OpensFromTheServerTheConnectionHoldsNow)
{
    dataSet.setRemoteServer(connection.get());
    connection->Open();
    EXPECT_EQ(openedFrom(), 1);

    // Closing frees the server object; the dataset must not reach it.
    connection->Close();
    EXPECT_EQ(refusalOf([&] { openedFrom(); }), kNotOpen);
    EXPECT_FALSE(dataSet.Active());

    connection->Open();
    EXPECT_EQ(openedFrom(), 2);
    connection->Close();
    connection->Open();
    EXPECT_EQ(openedFrom(), 3);
}

TEST_F(RemoteDataSet, ForgetsAConnectionThatIsDestroyed)
{
    dataSet.setRemoteServer(connection.get());
    connection->Open();
    EXPECT_EQ(openedFrom(), 1);

    connection.reset();
    EXPECT_EQ(dataSet.RemoteServer(), nullptr);
    EXPECT_EQ(refusalOf([&] { openedFrom(); }), u"QryPrueba: Missing data provider or data packet"_s);
}

TEST_F(RemoteDataSet, ServerObjectGivenDirectlyServesOnlyWithoutAConnection)
{
    SerialServer own(42);
    dataSet.setAppServer(&own);
    EXPECT_EQ(openedFrom(), 42);

    dataSet.setRemoteServer(connection.get());
    connection->Open();
    EXPECT_EQ(openedFrom(), 1);
}

} // namespace
