// An RFC 5322 message rendered: folded headers, encoded words, quoted names, MIME parts and the attached letter.
#include "Message.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace notices {

namespace {

constexpr qsizetype kLineLength = 76;
// Header lines are folded before this many octets (RFC 5322 recommends 78).
constexpr qsizetype kHeaderLength = 78;
// UTF-8 octets per encoded word: 39 give 52 of base64, 64 with the markers,
// which fit a line after "Subject: ".
constexpr qsizetype kEncodedChunk = 39;

// Control characters and DEL count as not ASCII, so a value holding a tab is encoded as well.
bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x7F || c.unicode() < 0x20)
            return false;
    }
    return true;
}

// Control characters, line breaks and Unicode line separators become
// blanks: nothing of a value may start a header line of its own.
QString blanked(QString value)
{
    for (QChar &c : value) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            c = u' ';
    }
    return value;
}

// "atext" of RFC 5322 and the blank: what may stand in a quoted display
// name that no reader takes for an address or a header.
bool isPlainPhrase(const QString &text)
{
    static const QRegularExpression plain(u"^[A-Za-z0-9!#$%&'*+/=?^_`{|}~. -]*$"_s);
    return !text.contains(u"=?"_s) && plain.match(text).hasMatch();
}

// UTF-8 encoded words of whole characters, each a word of its own, broken
// after a blank where one is near (the blank between two encoded words is
// not part of the text; some readers show one anyway).
QList<QByteArray> encodedWords(const QString &value)
{
    QList<QByteArray> words;
    QString chunk;
    const auto flush = [&](qsizetype keep) {
        const QString done = chunk.left(keep);
        if (!done.isEmpty())
            words.append("=?UTF-8?B?" + done.toUtf8().toBase64() + "?=");
        chunk = chunk.mid(keep);
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        QString next = value.at(i);
        if (value.at(i).isHighSurrogate() && i + 1 < value.size())
            next += value.at(++i);
        if ((chunk + next).toUtf8().size() > kEncodedChunk) {
            const qsizetype blank = chunk.lastIndexOf(u' ');
            flush(blank > 0 && chunk.size() - blank < 16 ? blank + 1 : chunk.size());
        }
        chunk += next;
    }
    flush(chunk.size());
    return words;
}

// Unstructured text (a subject): its own words when it is plain ASCII whose
// words all fit a line, else encoded words.
QList<QByteArray> textWords(const QString &text)
{
    const QString value = blanked(text);
    if (isAscii(value) && !value.contains(u"=?"_s)) {
        const QList<QByteArray> words = value.toUtf8().split(' ');
        if (std::all_of(words.cbegin(), words.cend(),
                        [](const QByteArray &w) { return w.size() <= kHeaderLength - 12; })) {
            return words;
        }
    }
    return encodedWords(value);
}

// One header, its words joined by blanks, folded before a blank wherever
// the line would pass the limit. Unfolding gives the words back exactly.
QByteArray header(const QByteArray &name, const QList<QByteArray> &words)
{
    QByteArray out = name + ':';
    qsizetype line = out.size();
    bool first = true;
    for (const QByteArray &word : words) {
        if (!first && line + 1 + word.size() > kHeaderLength) {
            out += "\r\n";
            line = 0;
        }
        out += ' ' + word;
        line += 1 + word.size();
        first = false;
    }
    return out + "\r\n";
}

QList<QByteArray> mailbox(const QString &name, const QString &address)
{
    const QByteArray angle = '<' + address.toUtf8() + '>';
    const QString shown = blanked(name).simplified();
    if (shown.isEmpty())
        return {angle};
    QList<QByteArray> words;
    if (isAscii(shown) && !shown.contains(u"=?"_s)) {
        // A quoted string, folded at its blanks: whatever it holds is a name.
        QString quoted = shown;
        quoted.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
        words = (u'"' + quoted + u'"').toUtf8().split(' ');
    }
    if (words.isEmpty()
        || std::any_of(words.cbegin(), words.cend(), [](const QByteArray &w) { return w.size() > kHeaderLength - 12; }))
        words = encodedWords(shown);
    words.append(angle);
    return words;
}

// A parameter of a MIME header: quoted when plain and short, else
// RFC 2231 (UTF-8, percent-encoded, in numbered pieces).
QList<QByteArray> parameter(const QByteArray &attribute, const QString &value)
{
    const QString plain = blanked(value);
    if (isPlainPhrase(plain) && plain.size() <= 50)
        return {attribute + "=\"" + plain.toUtf8() + '"'};
    const QByteArray encoded = plain.toUtf8().toPercentEncoding("!#$&+-.^_`|~");
    QList<QByteArray> pieces;
    QByteArray piece = "UTF-8''";
    const auto flush = [&] {
        pieces.append(attribute + '*' + QByteArray::number(pieces.size()) + "*=" + piece + ';');
        piece.clear();
    };
    for (qsizetype i = 0; i < encoded.size();) {
        // A "%XX" escape stays whole.
        const qsizetype step = encoded.at(i) == '%' ? 3 : 1;
        if (piece.size() + step > 48)
            flush();
        piece += encoded.mid(i, step);
        i += step;
    }
    flush();
    pieces.last().chop(1);
    return pieces;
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
    const QString domain = isPlainAddress(sender) ? sender.mid(at + 1) : u"zelmar.local"_s;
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
    static const QRegularExpression plain(
        u"^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?$"_s);
    return address.size() <= 254 && plain.match(address).hasMatch();
}

std::optional<Sender> parseSender(const QString &text)
{
    const QString value = text.trimmed();
    Sender sender;
    if (value.endsWith(u'>')) {
        const qsizetype open = value.lastIndexOf(u'<');
        if (open < 0)
            return std::nullopt;
        sender.address = value.mid(open + 1, value.size() - open - 2).trimmed();
        QString name = value.left(open).trimmed();
        if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"')) {
            QString unquoted;
            for (qsizetype i = 1; i + 1 < name.size(); ++i) {
                if (name.at(i) == u'\\' && i + 2 < name.size())
                    ++i;
                else if (name.at(i) == u'"')
                    return std::nullopt;
                unquoted += name.at(i);
            }
            name = unquoted;
        } else if (name.contains(u'"')) {
            return std::nullopt;
        }
        if (name.contains(u'<') || name.contains(u'>') || blanked(name) != name)
            return std::nullopt;
        sender.name = name.simplified();
    } else {
        sender.address = value;
    }
    if (!isPlainAddress(sender.address))
        return std::nullopt;
    return sender;
}

QByteArray messageBytes(const OutgoingMessage &message)
{
    return message.rendered.isEmpty() ? renderMessage(message) : message.rendered;
}

QByteArray renderMessage(const OutgoingMessage &message)
{
    QByteArray out;
    out += header("From", mailbox(message.fromName, message.from));
    out += header("To", mailbox(message.toName, message.to));
    out += header("Subject", textWords(message.subject));
    const int offset = message.date.offsetFromUtc() / 60;
    out += "Date: " + QLocale::c().toString(message.date, u"ddd, dd MMM yyyy HH:mm:ss "_s).toUtf8()
        + QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60).toUtf8()
        + "\r\n";
    out += "Message-ID: <" + message.messageId.toUtf8() + ">\r\n";
    if (isPlainAddress(message.receiptTo))
        out += "Disposition-Notification-To: <" + message.receiptTo.toUtf8() + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    const QByteArray textType = message.html ? "text/html" : "text/plain";
    const QByteArray text = "Content-Type: " + textType + "; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + base64Lines(textBody(message.body));
    if (message.attachments.empty())
        return out + text;

    const QByteArray boundary = "=_" + QUuid::createUuid().toString(QUuid::Id128).toUtf8();
    out += header("Content-Type", {"multipart/mixed;", "boundary=\"" + boundary + '"'}) + "\r\n";
    out += "--" + boundary + "\r\n" + text;
    for (const Attachment &a : message.attachments) {
        out += "--" + boundary + "\r\n";
        out += header("Content-Type", QList<QByteArray>{a.contentType + ';'} + parameter("name", a.fileName));
        out += "Content-Transfer-Encoding: base64\r\n";
        out += header("Content-Disposition", QList<QByteArray>{"attachment;"} + parameter("filename", a.fileName))
            + "\r\n";
        out += base64Lines(a.content);
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

} // namespace notices
