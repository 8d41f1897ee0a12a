// One client's session with the server: "Set_Appserver" values, the login's connection, who is working and for whom.
#pragma once

#include "LoginThrottle.h"
#include "ServerConfig.h"
#include "StatementRegistry.h"

#include "platform/com/LoginRequest.h"
#include "platform/data/Connection.h"
#include "platform/data/DataPacket.h"
#include "platform/data/Params.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace appserver {

// One client's session with the server: the values of "Set_Appserver",
// and after a successful login the database connection of the login's
// alias and who is working (user, company, program, session number).
class Session
{
public:
    // `throttle` is shared by the sessions of one server; without one the
    // session keeps its own, after the limits of `config`.
    explicit Session(ServerConfig config, std::shared_ptr<LoginThrottle> throttle = nullptr);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void setAppserver(const QString &protocol, const QString &server);
    // Where the client's calls come from, as the transport says (no port);
    // empty in-process. Failed logins count against it too.
    void setPeer(const QString &peer) { m_peer = peer; }
    const QString &protocol() const { return m_protocol; }
    const QString &server() const { return m_server; }

    // Checks the login and, when it passes, opens the session: an empty
    // text. Otherwise the session is closed and the text says why (in
    // Spanish; an unknown user and a wrong password give the same text, and
    // no text carries a password or a hash). A new login ends the previous
    // session first. Repeated failures make the user and the peer wait, and
    // then lock them out for a while (LoginThrottle).
    QString login(const com::LoginRequest &request);
    void logout();
    bool loggedIn() const { return m_connection != nullptr; }

    // The logged-in identity; the codes as the database stores them, trimmed.
    std::int32_t sessionNumber() const { return m_sessionNumber; }
    const QString &userCode() const { return m_userCode; }
    const QString &userType() const { return m_userType; }
    const QString &userName() const { return m_userName; }
    const QString &programCode() const { return m_programCode; }
    std::int16_t company() const { return m_company; }
    // The companies the user may work for (GN_USEMP, read at login), and
    // what the session may see of the registered statements.
    bool mayWorkFor(std::int32_t company) const { return m_companies.count(company) != 0; }
    SessionScope scope() const;

    // Runs a statement that returns rows in a read-only transaction of its
    // own and gives its columns (typed by the connection's dialect) and rows.
    // Raises "No hay una sesión iniciada" when not logged in, and the
    // database's error.
    data::DataPacket read(const QString &statement, const data::TParams &params);
    // The same, handed to `sink` in pieces while they are read
    // (data::TADConnection::selectRowsInChunks); the transaction stays open
    // until the last piece is taken.
    void readInChunks(const QString &statement, const data::TParams &params, std::size_t chunkRows,
                      const data::TADConnection::RowChunkSink &sink);
    // Runs `work` in one read-only transaction; it reads through
    // readInTransaction. Rolled back when `work` raises.
    void readOnly(const std::function<void()> &work);
    data::DataPacket readInTransaction(const QString &statement, const data::TParams &params);
    // Runs one statement that changes rows in a transaction of its own and
    // gives the number of rows it changed (-1 when the driver does not say).
    int write(const QString &statement, const data::TParams &params);

    // Whether the logged-in user may still work for the session's company
    // (GN_USEMP, read now: a right withdrawn after the login counts).
    bool mayWorkForCompany();

    // The session's own connection and settings, for the long work of
    // "Procesar" that runs its own transactions. Raises "No hay una sesión
    // iniciada" when not logged in.
    data::TADConnection &database() { return connection(); }
    const ServerConfig &config() const { return m_config; }

private:
    data::TADConnection &connection();

    ServerConfig m_config;
    std::shared_ptr<LoginThrottle> m_throttle;
    QString m_peer;
    std::set<std::int32_t> m_companies;
    QString m_protocol;
    QString m_server;
    std::unique_ptr<data::TADConnection> m_connection;
    std::int32_t m_sessionNumber = 0;
    QString m_userCode;
    QString m_userType;
    QString m_userName;
    QString m_programCode;
    std::int16_t m_company = 0;
};

} // namespace appserver
