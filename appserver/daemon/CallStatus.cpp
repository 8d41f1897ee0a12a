// The daemon's answers to a failed call: the status codes, the texts and how an exception becomes a status.
#include "CallStatus.h"

#include "appserver/proto/VariantCodec.h"

#include "platform/rtl/Exceptions.h"

using namespace Qt::StringLiterals;

namespace appserver {

const QString kNoSession = u"No hay una sesión iniciada"_s;
const QString kInternalError = u"Error interno del servidor de aplicaciones"_s;
const QString kStopping = u"El servidor de aplicaciones se está deteniendo"_s;
const QString kCancelled = u"La llamada se canceló"_s;

namespace {

// A status message travels in a header; past a few kilobytes the transport
// drops the whole reply.
constexpr qsizetype kLongestStatusMessage = 2000;

} // namespace

QString statusName(grpc::StatusCode code)
{
    switch (code) {
    case grpc::StatusCode::OK:
        return u"OK"_s;
    case grpc::StatusCode::CANCELLED:
        return u"CANCELLED"_s;
    case grpc::StatusCode::INVALID_ARGUMENT:
        return u"INVALID_ARGUMENT"_s;
    case grpc::StatusCode::DEADLINE_EXCEEDED:
        return u"DEADLINE_EXCEEDED"_s;
    case grpc::StatusCode::FAILED_PRECONDITION:
        return u"FAILED_PRECONDITION"_s;
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
        return u"RESOURCE_EXHAUSTED"_s;
    case grpc::StatusCode::UNAUTHENTICATED:
        return u"UNAUTHENTICATED"_s;
    case grpc::StatusCode::UNAVAILABLE:
        return u"UNAVAILABLE"_s;
    case grpc::StatusCode::INTERNAL:
        return u"INTERNAL"_s;
    default:
        return u"CODE_"_s + QString::number(int(code));
    }
}

grpc::Status failure(grpc::StatusCode code, const QString &message)
{
    QString text = message;
    if (text.size() > kLongestStatusMessage) {
        qsizetype cut = kLongestStatusMessage;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text = text.left(cut) + u"…"_s;
    }
    return grpc::Status(code, text.toStdString());
}

grpc::Status statusOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const proto::EMalformedValue &) {
        // Only a reply can fail to encode here, and that is the server's fault.
        return failure(grpc::StatusCode::INTERNAL, kInternalError);
    } catch (const rtl::Exception &e) {
        return failure(grpc::StatusCode::FAILED_PRECONDITION, e.Message());
    } catch (...) {
        return failure(grpc::StatusCode::INTERNAL, kInternalError);
    }
}

} // namespace appserver
