// The suite's application-server connection without a server behind it:
// which class it makes for which protocol, its state and its signals. The
// routes to a real server are in TestFrmFormaProcesos.cpp.

#include "suite/RemoteAppServer.h"
#include "suite/SDCOMConnection.h"

#include "platform/rtl/Exceptions.h"
#include "tests/common/Refusal.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_env::refusalOf;
using suite::SDCOMConnection;
using variant::Variant;

namespace {

// The exact refusal expected from AppServer() on a connection that is not open, both before the
// first open and after a close.
const QString kNotOpen = u"La conexión con el servidor de aplicaciones no está abierta"_s;

// Invoke ignores its arguments and returns the serial given at construction, so a test can tell
// which server object answered. GetRecords returns an empty packet because these tests read no
// rows.
class EchoServer : public com::IAppServer
{
public:
    explicit EchoServer(int serial)
        : m_serial(serial)
    {
    }
    Variant Invoke(const QString &, variant::VariantArray &) override { return Variant(std::int32_t(m_serial)); }
    data::DataPacket GetRecords(const QString &, const QString &, const data::TParams &) override { return {}; }

private:
    int m_serial;
};

// Goes through AppServer(), so the connection must be open; on a closed one the call is refused
// before Invoke is reached.
int serialOf(const SDCOMConnection &connection)
{
    variant::VariantArray none;
    return connection.AppServer().Invoke(u"Cualquiera"_s, none).toInteger();
}

class ConnectionTest : public ::testing::Test
{
protected:
    // The factory is static and outlives the fixture, while the counting lambda captures this
    // fixture. Without the reset, a later connect could call it with a dangling pointer and one
    // test's factory would leak into the next.
    void TearDown() override { SDCOMConnection::setLocalServerFactory({}); }

    void installCountingFactory()
    {
        // The pre-increment gives the first server serial 1, so made is both the number of servers
        // created and the serial of the newest.
        SDCOMConnection::setLocalServerFactory([this] { return std::make_unique<EchoServer>(++made); });
    }

    int made = 0;
};

TEST_F(ConnectionTest, LocalClassComesFromTheInstalledFactoryOncePerConnect)
{
    installCountingFactory();
    SDCOMConnection connection;
    connection.setProtocol(u"COM"_s);
    QSignalSpy connected(&connection, &SDCOMConnection::afterConnect);
    QSignalSpy disconnected(&connection, &SDCOMConnection::afterDisconnect);

    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(refusalOf([&] { connection.AppServer(); }), kNotOpen);

    connection.setConnected(true);
    // The connection is already open here, so this call must change nothing: made stays 1 and
    // afterConnect has fired once.
    connection.Open();
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(serialOf(connection), 1);
    EXPECT_EQ(connected.count(), 1);

    connection.setConnected(false);
    // Likewise a repeated close must not emit afterDisconnect a second time.
    connection.Close();
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_EQ(refusalOf([&] { connection.AppServer(); }), kNotOpen);

    // A new connect is a new server object: a new session.
    connection.Open();
    // Serial 2 proves the factory ran again instead of the first object being kept.
    EXPECT_EQ(serialOf(connection), 2);
    EXPECT_EQ(connected.count(), 2);
}

TEST_F(ConnectionTest, WithoutALocalClassOpeningFailsAndStaysClosed)
{
    struct Row
    {
        const char *name;
        bool installNullFactory;
        QString progId;
        QString expected;
    };
    // The two rows separate an empty factory from one that can be called but returns null. The
    // second also leaves the ProgID empty, and its expected message then has a single space where
    // the name would stand.
    const Row rows[] = {
        {"no_factory", false, u"VIrAraduBD.VIrAradu"_s,
         u"La clase local del servidor de aplicaciones VIrAraduBD.VIrAradu no está instalada en este computador"_s},
        {"factory_makes_nothing", true, QString(),
         u"La clase local del servidor de aplicaciones no está instalada en este computador"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SDCOMConnection::setLocalServerFactory(row.installNullFactory
                                                   ? SDCOMConnection::LocalServerFactory([] { return nullptr; })
                                                   : SDCOMConnection::LocalServerFactory());
        SDCOMConnection connection;
        connection.setProtocol(u"COM"_s);
        connection.setProgID(row.progId);
        QSignalSpy connected(&connection, &SDCOMConnection::afterConnect);
        EXPECT_EQ(refusalOf([&] { connection.Open(); }), row.expected);
        EXPECT_FALSE(connection.Connected());
        // A failed open must not announce a connection.
        EXPECT_EQ(connected.count(), 0);
    }
}

TEST_F(ConnectionTest, RemoteProtocolNeedsAComputerAndNeverUsesTheLocalClass)
{
    installCountingFactory();
    SDCOMConnection connection;
    connection.setProtocol(u"DCOM"_s);
    // A name made only of blanks counts as no computer at all.
    connection.setComputerName(u"  "_s);
    EXPECT_EQ(refusalOf([&] { connection.Open(); }), u"No se indicó el computador del servidor de aplicaciones"_s);
    EXPECT_FALSE(connection.Connected());

    // Nothing listens there; the proxy only reaches out on its first call.
    connection.setComputerName(u" unix:/nonexistent/appserverd.sock "_s);
    connection.Open();
    EXPECT_TRUE(connection.Connected());
    // The counting factory is installed and would have worked, so zero shows that the remote route
    // bypassed it.
    EXPECT_EQ(made, 0);
    // Casting the address yields null on a type mismatch instead of throwing, and the assertion
    // then stops the test before the proxy is dereferenced.
    const auto *proxy = dynamic_cast<const suite::RemoteAppServer *>(&connection.AppServer());
    ASSERT_NE(proxy, nullptr);
    // The blanks around the configured name are gone from the proxy's address.
    EXPECT_EQ(proxy->address(), u"unix:/nonexistent/appserverd.sock"_s);

    // Protocol names are exact: anything but "DCOM" is the local class.
    SDCOMConnection local;
    local.setProtocol(u"dcom"_s);
    local.Open();
    EXPECT_EQ(made, 1);
}

} // namespace
