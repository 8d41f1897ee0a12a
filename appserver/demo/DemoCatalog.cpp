// The demo's fixed catalog: its two companies and their logos, names and positions, the holidays.
#include "DemoCatalog_p.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

using namespace Qt::StringLiterals;

namespace appserver::demo {

namespace {

// Sunday of Easter (anonymous Gregorian algorithm).
QDate easterSunday(int year)
{
    // Worked for 2024: a = 10, b = 20, c = 24, d = 5, e = 0, f = 1, g = 6, h = 214 % 30 = 4.
    const int a = year % 19;
    const int b = year / 100;
    const int c = year % 100;
    const int d = b / 4;
    const int e = b % 4;
    const int f = (b + 8) / 25;
    const int g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4;
    const int k = c % 4;
    // The 32 keeps the dividend from going negative: h is at most 29 and k at most 3. For 2024 it
    // is (32 + 0 + 12 - 4 - 0) % 7 = 5.
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    // Either 0 or 1, as the dividend is at most 18 + 319 + 132 = 469. A 1 moves the date one week
    // earlier.
    const int m = (a + 11 * h + 22 * l) / 451;
    // For 2024, 4 + 5 - 0 + 114 = 123: 123 / 31 gives month 3 and 123 % 31 + 1 gives day 31, so 31
    // March.
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return QDate(year, month, day);
}

} // namespace

const std::array<Company, 2> &companies()
{
    // The generator tests the codes 1 and 2 by number for its employee codes and notice periods,
    // so they cannot be changed here alone.
    static const std::array<Company, 2> list{{
        {1, u"COMERCIALIZADORA ANDINA S.A.S."_s, u"900.412.387-5"_s, u"andina.com.co"_s, QColor(0x1b, 0x5e, 0x20),
         QColor(0xf9, 0xa8, 0x25), true},
        {2, u"SERVICIOS INTEGRALES DEL CARIBE LTDA."_s, u"800.219.654-1"_s, u"sicaribe.com.co"_s,
         QColor(0x0d, 0x47, 0xa1), QColor(0x26, 0xc6, 0xda), false},
    }};
    return list;
}

// A small logo in the company's colours, as PNG bytes. Shapes only: text
// would need the font machinery of a GUI application.
QByteArray companyLogo(const Company &company)
{
    QImage image(320, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved, so that no painting is
        // active on it by then.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(company.primary);
        painter.drawRoundedRect(QRectF(10, 10, 300, 180), 24, 24);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(160, 100), 70, 70);
        painter.setBrush(company.secondary);
        if (company.mountains) {
            painter.drawPolygon(QPolygonF({QPointF(100, 130), QPointF(140, 62), QPointF(180, 130)}));
            painter.setBrush(company.primary);
            // Drawn second, so this peak covers the first where they overlap, between x = 145 and
            // 180.
            painter.drawPolygon(QPolygonF({QPointF(145, 130), QPointF(180, 78), QPointF(220, 130)}));
        } else {
            for (int wave = 0; wave < 3; ++wave) {
                QPainterPath path;
                const double y = 80 + wave * 22;
                path.moveTo(100, y);
                path.cubicTo(125, y - 18, 145, y + 18, 170, y);
                path.cubicTo(190, y - 18, 205, y + 18, 220, y);
                // strokePath brings its own pen, since the painter's is NoPen. The waves lie at y
                // = 80, 102 and 124, the middle one in the primary colour.
                painter.strokePath(path, QPen(wave == 1 ? company.primary : company.secondary, 9));
            }
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw rtl::Exception(u"No se pudo codificar el logo de la empresa como PNG"_s);
    return png;
}

// A binary value written into the statement: the data layer binds byte
// strings as text, which neither backend stores as the same bytes.
QString blobLiteral(const QString &driverId, const QByteArray &bytes)
{
    // Bytes 89 50 become decode('8950', 'hex') for PG and X'8950' otherwise. Hex digits contain no
    // quote, so the literal needs no escaping.
    const QString hex = QString::fromLatin1(bytes.toHex());
    if (rtl::SameText(driverId, u"PG"_s))
        return u"decode('"_s + hex + u"', 'hex')"_s;
    return u"X'"_s + hex + u"'"_s;
}

const QStringList &wordList(WordList list)
{
    // Read once, at the first call. If the lambda throws, the static stays unset and the next call
    // tries again.
    static const std::array<QStringList, 4> lists = [] {
        QFile file(u":/appserver/demo/DemoWords.txt"_s);
        if (!file.open(QIODevice::ReadOnly))
            throw rtl::Exception(u"No se pudo leer la lista de palabras de la demostración"_s);
        // The position of a heading here is the value of its WordList enumerator, so both orders
        // must change together.
        const QStringList names{u"[Cargos]"_s, u"[Nombres]"_s, u"[Segundos nombres]"_s, u"[Apellidos]"_s};
        std::array<QStringList, 4> read;
        QStringList *current = nullptr;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            const QString entry = line.trimmed();
            if (entry.isEmpty() || entry.startsWith(u';'))
                continue;
            // Entries before the first heading are dropped, as current is still null. A heading
            // that comes twice goes on filling the same list.
            if (const qsizetype section = names.indexOf(entry); section >= 0)
                current = &read.at(static_cast<std::size_t>(section));
            else if (current != nullptr)
                current->append(entry);
        }
        return read;
    }();
    return lists.at(static_cast<std::size_t>(list));
}

// "MARÍA JOSÉ" -> "mariajose": the ASCII letters of a name for an address.
QString mailPart(const QString &name)
{
    // Form D splits an accented letter into its base letter and a combining mark; the filter below
    // then drops the mark, along with spaces. Digits are kept.
    const QString decomposed = name.normalized(QString::NormalizationForm_D).toLower();
    QString result;
    for (const QChar c : decomposed) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            result.append(c);
    }
    return result;
}

// The national holidays that never move, and Holy Thursday and Friday.
bool isHoliday(QDate day)
{
    const int m = day.month();
    const int d = day.day();
    if ((m == 1 && d == 1) || (m == 5 && d == 1) || (m == 7 && d == 20) || (m == 8 && d == 7) || (m == 12 && d == 8)
        || (m == 12 && d == 25)) {
        return true;
    }
    // In 2024, with Easter on 31 March, these are 28 and 29 March.
    const QDate easter = easterSunday(day.year());
    return day == easter.addDays(-3) || day == easter.addDays(-2);
}

} // namespace appserver::demo
