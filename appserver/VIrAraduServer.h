// VIrAraduServer, the application server class: one instance per session, running only the statements it knows.
#pragma once

#include "ServerConfig.h"
#include "notices/Letter.h"

#include "platform/com/AppServer.h"
#include "platform/data/Connection.h"

#include <memory>
#include <optional>

namespace appserver {

class Session;

// The application server class ("VIrAraduBD.VIrAradu" when created
// in-process; the daemon serves one instance per client session). One
// instance is one session: "ProgramLogin" opens its database connection for
// the alias of the login array, and every other call needs it.
//
// The server runs only statements it knows: each provider accepts its
// registered statements (compared after folding white space) and binds
// their parameters; "EjecutarSQL" accepts the registered deletions and
// binds array elements 1 to 4 in order; "DtsPTemporal" the political
// division statements and the boss look-up. Anything else is refused with a
// clear error text and changes nothing. Providers read in read-only
// transactions. Every statement is narrowed to the session: company
// parameters only for the companies its user may work for, user parameters
// bound to its user, and unfiltered lists run in their scoped form
// (StatementRegistry).
// "Procesar" builds, delivers and records the notices of a run's list
// (notices/NoticeRun.h).
//
// Not thread-safe: one thread at a time, the one that logged in.
class VIrAraduServer : public com::IAppServer
{
public:
    // The sessions of one server share `throttle` (the login back-off);
    // without one the instance keeps its own.
    explicit VIrAraduServer(ServerConfig config, std::shared_ptr<LoginThrottle> throttle = nullptr);
    ~VIrAraduServer() override;

    variant::Variant Invoke(const QString &method, variant::VariantArray &args) override;
    data::DataPacket GetRecords(const QString &providerName, const QString &commandText,
                                const data::TParams &params) override;

    // Read in pieces, each stored by column as it comes.
    data::ColumnPacket GetColumns(const QString &providerName, const QString &commandText,
                                  const data::TParams &params) override;

    // GetRecords in pieces of `chunkRows` rows, handed to `sink` while they
    // are read (appserver/Providers.h); the daemon streams them.
    void GetRecordsInChunks(const QString &providerName, const QString &commandText, const data::TParams &params,
                            std::size_t chunkRows, const data::TADConnection::RowChunkSink &sink);

    bool loggedIn() const;
    // The logged-in user's code; empty without a session.
    QString userCode() const;
    // Ends the session (its connection closes).
    void logout();
    // Where the next calls come from (the daemon's peer, without the port).
    void setPeer(const QString &peer);

    // How this server lays out the letters of "Procesar"; without one, the
    // process-wide notices::defaultLetterRenderer().
    void setLetterRenderer(notices::LetterRenderer renderer);

    // Every run of this process ("Procesar" of any instance) ends after the
    // employee in hand, and runs started later end before their first: the
    // daemon going down. For good.
    static void StopEveryRun();

    // The answer of a call that needs neither the database nor the
    // session's state (BuscarFechaServidor without arguments), for a caller
    // that knows the session is logged in; nothing for any other call.
    // Thread-safe: the daemon answers these without the hop to the session's
    // thread.
    static std::optional<variant::Variant> InvokeWithoutDatabase(const QString &method,
                                                                 const variant::VariantArray &args);

private:
    std::unique_ptr<Session> m_session;
    notices::LetterRenderer m_letters;
};

} // namespace appserver
