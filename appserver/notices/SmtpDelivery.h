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
// Refused and a 4xx Failed, with the server's reply; a connection that ends
// before the data was sent whole Failed (a server never delivers half a
// message); one that ends after the whole data but before the server's
// answer Uncertain.
class SmtpDelivery : public Delivery
{
public:
    explicit SmtpDelivery(const appserver::ServerConfig::Mail &settings);
    ~SmtpDelivery() override;
    SmtpDelivery(const SmtpDelivery &) = delete;
    SmtpDelivery &operator=(const SmtpDelivery &) = delete;

    DeliveryResult deliver(const OutgoingMessage &message) override;

private:
    struct Transfer;
    appserver::ServerConfig::Mail m_settings;
    QByteArray m_url;
    QByteArray m_from;
    QByteArray m_user;
    QByteArray m_caFile;
    QByteArray m_password;
    void *m_curl = nullptr;
};

} // namespace notices
