#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace notices {

struct Attachment
{
    QString fileName;
    QByteArray contentType;  // "application/pdf"
    QByteArray content;
};

// One message to one recipient.
struct OutgoingMessage
{
    QString from;
    QString to;
    QString toName;
    QString subject;
    QString body;
    bool html = false;
    std::vector<Attachment> attachments;
    QString messageId;  // without the angle brackets
    QDateTime date = QDateTime::currentDateTime();
};

// A new message id "<uuid>@<domain of sender>" (no brackets).
QString newMessageId(const QString &sender);
// The part of a message id before '@': what names the outbox file.
QString messageIdKey(const QString &messageId);

// Whether `address` is one plain mailbox (local@domain, no blanks, no
// brackets, no line breaks): what may go into a header and an SMTP command.
bool isPlainAddress(const QString &address);

// The RFC 5322 text: CRLF lines, UTF-8 headers as encoded words, the body
// in base64, multipart/mixed when there are attachments.
QByteArray renderMessage(const OutgoingMessage &message);

} // namespace notices
