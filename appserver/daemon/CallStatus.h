// The daemon's answers to a failed call: the status codes, the texts and how an exception becomes a status.
#pragma once

#include <grpcpp/support/status.h>

#include <QString>

#include <exception>

namespace appserver {

extern const QString kNoSession;
extern const QString kInternalError;
extern const QString kStopping;
extern const QString kCancelled;

// The code's name for the request log ("OK", "UNAUTHENTICATED", ...).
QString statusName(grpc::StatusCode code);

// A failed status with `message`, cut to what a header carries (past a few
// kilobytes the transport drops the whole reply).
grpc::Status failure(grpc::StatusCode code, const QString &message);

// The answer for what a call's work raised: the server's own refusals with
// their text, anything else as an internal error.
grpc::Status statusOf(const std::exception_ptr &error);

} // namespace appserver
