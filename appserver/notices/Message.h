// One outgoing message to one recipient, its exact bytes, its message id and the address checks.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace notices {

struct Attachment
{
    QString fileName;
    QByteArray contentType; // "application/pdf"
    QByteArray content;
};

// One message to one recipient.
struct OutgoingMessage
{
    QString from;     // a plain address
    QString fromName; // shown beside it; may be empty
    QString to;
    QString toName;
    QString subject;
    QString body;
    bool html = false;
    std::vector<Attachment> attachments;
    QString messageId; // without the angle brackets
    QDateTime date = QDateTime::currentDateTime();
    // Where the reader's program sends a read receipt (RFC 8098,
    // Disposition-Notification-To); empty: none asked for.
    QString receiptTo;
    // Once archived, the exact bytes to hand over (see messageBytes).
    QByteArray rendered;
};

// The bytes a delivery hands over: `rendered` when set, else the message
// rendered now.
QByteArray messageBytes(const OutgoingMessage &message);

// A new message id "<uuid>@<domain of sender>" (no brackets); the domain
// is "zelmar.local" when `sender` is not a plain address.
QString newMessageId(const QString &sender);
// The part of a message id before '@': what names the outbox file.
QString messageIdKey(const QString &messageId);

// Whether `address` is one plain mailbox (local@domain, no blanks, no
// brackets, no line breaks): what may go into a header and an SMTP command.
bool isPlainAddress(const QString &address);

// A sender as an administrator writes it: "avisos@x.co", "<avisos@x.co>",
// "Gestión Humana <avisos@x.co>" or "\"Gestión Humana\" <avisos@x.co>".
// Nothing when it is none of these (the address not plain, a name with
// line breaks or angle brackets).
struct Sender
{
    QString name;
    QString address;
};
std::optional<Sender> parseSender(const QString &text);

// The RFC 5322 text: CRLF lines, every header folded under 78 octets;
// display names quoted when plain, else UTF-8 encoded words, as are
// subjects that are not plain ASCII; attachment names per RFC 2231 when not
// plain; the body in base64, multipart/mixed when there are attachments.
// Line breaks and other control characters of any value never reach a
// header: they become blanks.
QByteArray renderMessage(const OutgoingMessage &message);

} // namespace notices
