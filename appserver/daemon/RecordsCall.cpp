// The daemon's streamed fetch: the session's thread reads a provider's rows and sends them in pieces itself.
#include "Daemon_p.h"

#include "CallStatus.h"

#include "appserver/proto/RecordPacket.h"
#include "appserver/proto/VariantCodec.h"

#include "platform/rtl/Exceptions.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace appserver {

namespace {

// Rows per piece of a streamed fetch: small enough that the client starts
// decoding early and the last piece is quick, large enough that the cost of
// a message does not count.
constexpr std::size_t kRowsPerPiece = 1000;

} // namespace

// One streamed fetch, answered by the session's thread that reads it: each
// piece is sent as it is read and the next read only once the client has
// taken it (a slow client holds the read back instead of the rows piling up
// in memory), and the last piece goes out with the status in one write, after
// the read's commit. A fetch of one piece thus wakes no other thread. The
// rows are encoded where they were read, so that their memory is freed by the
// thread that made it. Deletes itself when gRPC is done with it.
class Daemon::Impl::RecordsCall final : public grpc::ServerWriteReactor<pb::GetRecordsReply>
{
public:
    RecordsCall(Impl &daemon, grpc::CallbackServerContext *context, const pb::GetRecordsRequest &request)
        : m_daemon(daemon)
        , m_admission(daemon)
        , m_peer(daemon.peerOf(context))
        , m_token(QString::fromStdString(request.session()))
        , m_provider(QString::fromStdString(request.provider()))
    {
    }

    bool admitted() const { return m_admission.admitted(); }
    const QString &provider() const { return m_provider; }

    // On the session's thread: the rows as one record packet. Raises when
    // they do not encode, and the call then answers with that text.
    void encode(const std::vector<data::TFieldDef> &fields, std::vector<data::RecordValues> &rows, std::string &out)
    {
        try {
            proto::appendRecordPacket(fields, rows, out);
        } catch (const rtl::Exception &e) {
            m_encodingError = e.Message();
            throw rtl::Exception(e.Message());
        }
        rows.clear();
    }

    // On the session's thread: sends a piece that is not the last, once the
    // client has taken the one before (so that the next is read while this
    // one travels); raises when the client is gone.
    void write(const std::vector<data::TFieldDef> &fields, std::vector<data::RecordValues> &rows)
    {
        std::string records;
        encode(fields, rows, records);
        if (!waitForWrite())
            throw rtl::Exception(kCancelled);
        {
            const std::lock_guard lock(m_mutex);
            m_writing = true;
        }
        *m_reply.mutable_records() = std::move(records);
        StartWrite(&m_reply);
    }

    // Once the read is over, on the session's thread: the last piece, or
    // what the read raised.
    void answer(std::optional<std::string> lastPiece, const std::exception_ptr &error)
    {
        const bool open = waitForWrite();
        if (!open) {
            finish(failure(grpc::StatusCode::CANCELLED, kCancelled));
        } else if (!error && lastPiece) {
            finish(grpc::Status::OK, &*lastPiece);
        } else {
            // The read failed: its error is the answer, and voids what was
            // sent. Rows that do not encode are the server's data, not its
            // provider's.
            finish(m_encodingError.isEmpty() ? statusOf(error)
                                             : failure(grpc::StatusCode::FAILED_PRECONDITION, m_encodingError));
        }
    }

    // Logs and ends the call, with the last piece when there is one. The
    // call may be gone when this returns.
    void finish(const grpc::Status &status, std::string *lastPiece = nullptr)
    {
        m_daemon.logRequest(m_peer, m_token, u"GetRecords"_s, m_provider, status, m_started);
        if (lastPiece != nullptr) {
            *m_reply.mutable_records() = std::move(*lastPiece);
            StartWriteAndFinish(&m_reply, grpc::WriteOptions(), status);
        } else {
            Finish(status);
        }
    }

    // Until the piece under way has gone; false when the client is gone.
    bool waitForWrite()
    {
        std::unique_lock lock(m_mutex);
        m_written.wait(lock, [this] { return !m_writing; });
        return m_writeOk && !m_cancelled;
    }

    void OnWriteDone(bool ok) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_writing = false;
            m_writeOk = ok;
        }
        m_written.notify_all();
    }

    // A write under way then ends with !ok; no further piece is sent.
    void OnCancel() override
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }

    void OnDone() override { delete this; }

private:
    Impl &m_daemon;
    const Admission m_admission;
    const Clock::time_point m_started = Clock::now();
    const std::string m_peer;
    const QString m_token;
    const QString m_provider;
    pb::GetRecordsReply m_reply;
    QString m_encodingError;
    std::mutex m_mutex;
    std::condition_variable m_written;
    bool m_writing = false;
    bool m_writeOk = true;
    bool m_cancelled = false;
};

grpc::ServerWriteReactor<pb::GetRecordsReply> *Daemon::Impl::GetRecords(grpc::CallbackServerContext *context,
                                                                        const pb::GetRecordsRequest *request)
{
    auto *call = new RecordsCall(*this, context, *request);
    if (!call->admitted()) {
        call->finish(failure(grpc::StatusCode::UNAVAILABLE, kStopping));
        return call;
    }
    SessionCall session = m_sessions.find(request->session());
    if (!session) {
        call->finish(failure(grpc::StatusCode::UNAUTHENTICATED, kNoSession));
        return call;
    }
    data::TParams params;
    try {
        params = proto::decodeParams(request->params());
    } catch (const rtl::Exception &e) {
        call->finish(failure(grpc::StatusCode::INVALID_ARGUMENT, u"Parámetros mal formados: "_s + e.Message()));
        return call;
    }
    try {
        // The session lives until its queued work has run: the reply may end its call.
        SessionActor *const actor = session.get();
        session->postWithReply(
            [call, provider = call->provider(), commandText = QString::fromStdString(request->command_text()),
             params = std::move(params)](VIrAraduServer &server) {
                // The last piece waits for the read's commit: once it is
                // sent, the fetch has succeeded.
                std::vector<data::TFieldDef> lastFields;
                std::vector<data::RecordValues> lastRows;
                server.GetRecordsInChunks(
                    provider, commandText, params, kRowsPerPiece,
                    [&](const std::vector<data::TFieldDef> &fields, std::vector<data::RecordValues> &piece, bool last) {
                        if (!last) {
                            call->write(fields, piece);
                            return;
                        }
                        lastFields = fields;
                        lastRows = std::move(piece);
                    });
                std::string records;
                call->encode(lastFields, lastRows, records);
                return records;
            },
            [call, actor](std::optional<std::string> lastPiece, std::exception_ptr error) {
                actor->endCall();
                call->answer(std::move(lastPiece), error);
            });
        session.release();
    } catch (const rtl::Exception &e) {
        call->finish(failure(grpc::StatusCode::RESOURCE_EXHAUSTED, e.Message()));
    }
    return call;
}

} // namespace appserver
