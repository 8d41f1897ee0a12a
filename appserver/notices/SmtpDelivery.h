// The SMTP delivery of a run's messages and how each server reply maps to accepted, refused or failed.
#pragma once

#include "Delivery.h"

#include "appserver/ServerConfig.h"

#include <QByteArray>

namespace notices {

// Sends each message over SMTP with libcurl: one connection for the run,
// reused from message to message (libcurl opens a new one when the server
// closed it), STARTTLS or implicit TLS as configured, the certificate and
// host name checked, AUTH with the settings' user and password.
//
// Outcomes: the server's 2xx after the data is Accepted; a 5xx at any step
// Refused and a 4xx Failed, with the server's reply to that step; a
// connection that ends before the data was sent whole Failed (a server
// never delivers half a message), with why in Spanish and libcurl's text;
// one that ends after the whole data but before the server's answer
// Uncertain. A refused login, a certificate that is not trusted or not for
// the server's name and a CA file that cannot be read are Failed and the
// same for every message: the delivery gives up (stopReason).
//
// `Espera` bounds every wait: the connection, each reply, the data going
// out. A timeout ends the connection; the next try opens a new one (at once
// for the same message when none of its data went out). A second timeout
// in a row, with no answer in between, and the delivery gives up.
class SmtpDelivery : public Delivery
{
public:
    explicit SmtpDelivery(const appserver::ServerConfig::Mail &settings);
    ~SmtpDelivery() override;
    SmtpDelivery(const SmtpDelivery &) = delete;
    SmtpDelivery &operator=(const SmtpDelivery &) = delete;

    DeliveryResult deliver(const OutgoingMessage &message) override;
    QString stopReason() const override { return m_stopReason; }
    bool remote() const override { return true; }

private:
    struct Transfer;
    struct Attempt
    {
        DeliveryResult result;
        bool timedOut = false;
        bool dataStarted = false;
    };
    Attempt attempt(const OutgoingMessage &message, bool freshConnection);
    QString explain(const Transfer &transfer, int code, const QString &curlText) const;

    appserver::ServerConfig::Mail m_settings;
    QByteArray m_url;
    QByteArray m_from;
    QByteArray m_user;
    QByteArray m_caFile;
    QByteArray m_password;
    void *m_curl = nullptr;
    bool m_lastTimedOut = false;
    QString m_stopReason;
};

} // namespace notices
