// The demo's fixed catalog: its two companies and their logos, names and positions, the holidays.
#include "DemoCatalog_p.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <QBuffer>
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
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return QDate(year, month, day);
}

} // namespace

const std::array<Company, 2> &companies()
{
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
            painter.drawPolygon(QPolygonF({QPointF(145, 130), QPointF(180, 78), QPointF(220, 130)}));
        } else {
            for (int wave = 0; wave < 3; ++wave) {
                QPainterPath path;
                const double y = 80 + wave * 22;
                path.moveTo(100, y);
                path.cubicTo(125, y - 18, 145, y + 18, 170, y);
                path.cubicTo(190, y - 18, 205, y + 18, 220, y);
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
    const QString hex = QString::fromLatin1(bytes.toHex());
    if (rtl::SameText(driverId, u"PG"_s))
        return u"decode('"_s + hex + u"', 'hex')"_s;
    return u"X'"_s + hex + u"'"_s;
}

const QStringList &positions()
{
    static const QStringList list{
        u"GERENTE GENERAL"_s,          u"DIRECTOR DE GESTIÓN HUMANA"_s, u"JEFE DE NÓMINA"_s,
        u"ANALISTA DE NÓMINA"_s,       u"AUXILIAR CONTABLE"_s,          u"CONTADOR"_s,
        u"ASESOR COMERCIAL"_s,         u"COORDINADOR DE LOGÍSTICA"_s,   u"AUXILIAR DE BODEGA"_s,
        u"CONDUCTOR"_s,                u"RECEPCIONISTA"_s,              u"INGENIERO DE SISTEMAS"_s,
        u"TÉCNICO DE MANTENIMIENTO"_s, u"OPERARIO DE PRODUCCIÓN"_s,     u"ASISTENTE ADMINISTRATIVA"_s,
        u"SUPERVISOR DE TURNO"_s,      u"AUXILIAR DE SERVICIOS GENERALES"_s, u"ANALISTA DE COMPRAS"_s,
    };
    return list;
}

const QStringList &firstNames()
{
    static const QStringList list{
        u"JUAN"_s,      u"CARLOS"_s,   u"ANDRÉS"_s,    u"JOSÉ"_s,      u"LUIS"_s,      u"JORGE"_s,
        u"DIEGO"_s,     u"SANTIAGO"_s, u"SEBASTIÁN"_s, u"CAMILO"_s,    u"ALEJANDRO"_s, u"FELIPE"_s,
        u"DAVID"_s,     u"MIGUEL"_s,   u"JULIÁN"_s,    u"OSCAR"_s,     u"HERNÁN"_s,    u"MAURICIO"_s,
        u"NICOLÁS"_s,   u"ESTEBAN"_s,  u"MARÍA"_s,     u"ANA"_s,       u"LUZ"_s,       u"CLAUDIA"_s,
        u"SANDRA"_s,    u"PAOLA"_s,    u"DIANA"_s,     u"CAROLINA"_s,  u"ANDREA"_s,    u"ÁNGELA"_s,
        u"NATALIA"_s,   u"VALENTINA"_s, u"DANIELA"_s,  u"CATALINA"_s,  u"MARCELA"_s,   u"LILIANA"_s,
        u"ADRIANA"_s,   u"GLORIA"_s,   u"JIMENA"_s,    u"YOLANDA"_s,
    };
    return list;
}

const QStringList &secondNames()
{
    static const QStringList list{
        u"FERNANDA"_s, u"ALBERTO"_s, u"EDUARDO"_s, u"ISABEL"_s,  u"CAMILA"_s, u"ANTONIO"_s,
        u"PATRICIA"_s, u"ENRIQUE"_s, u"ALEJANDRA"_s, u"DEL PILAR"_s, u"MANUEL"_s, u"LUCÍA"_s,
    };
    return list;
}

const QStringList &lastNames()
{
    static const QStringList list{
        u"GARCÍA"_s,    u"RODRÍGUEZ"_s, u"MARTÍNEZ"_s, u"LÓPEZ"_s,     u"GONZÁLEZ"_s,  u"HERNÁNDEZ"_s,
        u"PÉREZ"_s,     u"SÁNCHEZ"_s,   u"RAMÍREZ"_s,  u"TORRES"_s,    u"DÍAZ"_s,      u"MORENO"_s,
        u"GÓMEZ"_s,     u"ROJAS"_s,     u"VARGAS"_s,   u"JIMÉNEZ"_s,   u"MUÑOZ"_s,     u"CASTRO"_s,
        u"ORTIZ"_s,     u"RUIZ"_s,      u"SUÁREZ"_s,   u"RESTREPO"_s,  u"CASTAÑO"_s,   u"OSPINA"_s,
        u"ARISTIZÁBAL"_s, u"VALENCIA"_s, u"CARDONA"_s, u"GIRALDO"_s,   u"ZAPATA"_s,    u"MEJÍA"_s,
        u"QUINTERO"_s,  u"ÁLVAREZ"_s,   u"CÁRDENAS"_s, u"BETANCOURT"_s, u"SALAZAR"_s,  u"OROZCO"_s,
        u"PATIÑO"_s,    u"MOSQUERA"_s,  u"PALACIOS"_s, u"BERMÚDEZ"_s,  u"ESCOBAR"_s,   u"CORREA"_s,
        u"AGUDELO"_s,   u"MONTOYA"_s,   u"ARANGO"_s,   u"HENAO"_s,     u"LONDOÑO"_s,   u"VÉLEZ"_s,
    };
    return list;
}

// "MARÍA JOSÉ" -> "mariajose": the ASCII letters of a name for an address.
QString mailPart(const QString &name)
{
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
    const QDate easter = easterSunday(day.year());
    return day == easter.addDays(-3) || day == easter.addDays(-2);
}

} // namespace appserver::demo
