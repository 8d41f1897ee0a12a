/*
 * Builds the bytes of one mail message and makes the ids and address checks that go with it.
 * renderMessage writes the headers, passing names and subject through headerText, then the body
 * and attachments through base64Lines, so accented text travels as ASCII. Sender, recipient
 * address and message id are written as they stand, so they must be ready before the call. No
 * state is kept between calls.
 */
#include "Message.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace notices {

namespace {

constexpr qsizetype kLineLength = 76;

// Control characters and DEL count as not ASCII, so a value holding a tab is encoded as well.
bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x7F || c.unicode() < 0x20)
            return false;
    }
    return true;
}

// A header value: plain when it is printable ASCII, else UTF-8 encoded
// words of whole characters, each under the line limit. Line breaks in the
// value never reach the header.
QByteArray headerText(QString value)
{
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    if (isAscii(value))
        return value.toUtf8();
    QByteArray out;
    QString chunk;
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toUtf8().toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        QString next = value.at(i);
        // Both halves of a surrogate pair move together; split between two words, neither half
        // would be valid UTF-8.
        if (value.at(i).isHighSurrogate() && i + 1 < value.size())
            next += value.at(++i);
        // 45 bytes give 60 base64 characters; with the 12 of "=?UTF-8?B?" and "?=" a word has 72,
        // within the 75 an encoded word may have.
        if ((chunk + next).toUtf8().size() > 45)
            flush();
        chunk += next;
    }
    flush();
    return out;
}

QByteArray mailbox(const QString &name, const QString &address)
{
    if (name.trimmed().isEmpty())
        return address.toUtf8();
    QString plain = name;
    // A quote or backslash would end or escape the quoted string built below.
    plain.remove(u'"').remove(u'\\');
    const QByteArray shown = isAscii(plain) ? "\"" + plain.toUtf8() + "\"" : headerText(plain);
    return shown + " <" + address.toUtf8() + ">";
}

QByteArray base64Lines(const QByteArray &content)
{
    const QByteArray encoded = content.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / kLineLength * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += kLineLength)
        out += encoded.mid(i, kLineLength) + "\r\n";
    return out;
}

QByteArray textBody(const QString &body)
{
    QString crlf = body;
    // CRLF is reduced first: "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc". Replacing
    // single CRs first would turn each CRLF into two breaks.
    crlf.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(u"\n"_s, u"\r\n"_s);
    return crlf.toUtf8();
}

} // namespace

QString newMessageId(const QString &sender)
{
    const qsizetype at = sender.lastIndexOf(u'@');
    const QString domain = at >= 0 ? sender.mid(at + 1) : u"zelmar.local"_s;
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + u'@' + domain;
}

QString messageIdKey(const QString &messageId)
{
    // The uuid of newMessageId has no '@', so the first one ends the key. An id without '@' is its
    // own key.
    const qsizetype at = messageId.indexOf(u'@');
    return at >= 0 ? messageId.left(at) : messageId;
}

bool isPlainAddress(const QString &address)
{
    static const QRegularExpression plain(u"^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?$"_s);
    return address.size() <= 254 && plain.match(address).hasMatch();
}

QByteArray renderMessage(const OutgoingMessage &message)
{
    QByteArray out;
    out += "From: " + message.from.toUtf8() + "\r\n";
    out += "To: " + mailbox(message.toName, message.to) + "\r\n";
    out += "Subject: " + headerText(message.subject) + "\r\n";
    // Minutes east of UTC, with the sign written apart from the digits: -210 gives "-0330", and
    // -30 keeps its minus although its hours are 0.
    const int offset = message.date.offsetFromUtc() / 60;
    out += "Date: " + QLocale::c().toString(message.date, u"ddd, dd MMM yyyy HH:mm:ss "_s).toUtf8()
        + QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60)
              .toUtf8()
        + "\r\n";
    out += "Message-ID: <" + message.messageId.toUtf8() + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    const QByteArray textType = message.html ? "text/html" : "text/plain";
    // Part headers and body in one piece: it ends a message without attachments and is the first
    // part of a multipart one.
    const QByteArray text = "Content-Type: " + textType
        + "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(textBody(message.body));
    if (message.attachments.empty())
        return out + text;

    // Base64 has no '_', so no encoded line can be taken for the boundary.
    const QByteArray boundary = "=_" + QUuid::createUuid().toString(QUuid::Id128).toUtf8();
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + text;
    for (const Attachment &a : message.attachments) {
        QString name = a.fileName;
        name.remove(u'"').remove(u'\\').replace(u'\r', u' ').replace(u'\n', u' ');
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + a.contentType + "; name=\"" + headerText(name) + "\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; filename=\"" + headerText(name) + "\"\r\n\r\n";
        out += base64Lines(a.content);
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

} // namespace notices
