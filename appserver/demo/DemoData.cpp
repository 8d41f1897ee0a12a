// The demo companies, employees, contracts, calendars, letters and ledger history, sent as multi-row inserts.
#include "DemoData.h"

#include "appserver/schema/Schema.h"
#include "appserver/security/PasswordHash.h"

#include "platform/data/DataTypes.h"
#include "platform/data/Params.h"
#include "platform/data/Transaction.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;
using variant::Variant;

namespace appserver {

namespace {

constexpr int kMinEmployees = 30;
constexpr int kMaxEmployees = 999999;
// Bound markers per multi-row INSERT. Fewer statements save round trips,
// but parameters are looked up by name per marker and SQLite's driver binds
// by name too, both growing with the square of the markers; 120 was the
// fastest on both backends for 100 000 employees per company.
constexpr int kMarkersPerStatement = 120;

struct Column
{
    QString name;
    data::TFieldType type;
};

// Rows of one table sent as multi-row INSERTs with bound parameters.
class BatchInsert
{
public:
    BatchInsert(data::TADConnection &connection, const QString &table, std::vector<Column> columns)
        : m_connection(connection)
        , m_table(table)
        , m_columns(std::move(columns))
        , m_rowsPerStatement(std::max(1, kMarkersPerStatement / static_cast<int>(m_columns.size())))
    {
        for (int row = 0; row < m_rowsPerStatement; ++row) {
            for (std::size_t col = 0; col < m_columns.size(); ++col)
                m_params.CreateParam(m_columns[col].type, markerName(row, col), data::ptInput);
        }
        m_fullStatement = statementFor(m_rowsPerStatement);
    }

    BatchInsert(const BatchInsert &) = delete;
    BatchInsert &operator=(const BatchInsert &) = delete;

    void add(std::initializer_list<Variant> values)
    {
        if (values.size() != m_columns.size())
            throw rtl::Exception(u"Número de valores equivocado para "_s + m_table);
        int index = m_pending * static_cast<int>(m_columns.size());
        std::size_t col = 0;
        for (const Variant &value : values) {
            data::TParam &param = m_params.Items(index++);
            param.setValue(value);
            param.setDataType(m_columns[col++].type);
        }
        if (++m_pending == m_rowsPerStatement)
            flush();
    }

    // Sends the rows still waiting. Call once after the last add.
    void finish()
    {
        if (m_pending > 0)
            flush();
    }

private:
    static QString markerName(int row, std::size_t col)
    {
        return u"P"_s + QString::number(row) + u'_' + QString::number(col);
    }

    QString statementFor(int rows) const
    {
        QStringList names;
        for (const Column &column : m_columns)
            names.append(column.name);
        QString text = u"INSERT INTO "_s + m_table + u" ("_s + names.join(u", "_s) + u") VALUES "_s;
        for (int row = 0; row < rows; ++row) {
            text += row == 0 ? u"("_s : u", ("_s;
            for (std::size_t col = 0; col < m_columns.size(); ++col) {
                if (col > 0)
                    text += u", "_s;
                text += u':' + markerName(row, col);
            }
            text += u')';
        }
        return text;
    }

    void flush()
    {
        // Markers beyond the rows of a short last statement are not in its
        // text, so their stale values are never sent.
        const QString statement = m_pending == m_rowsPerStatement ? m_fullStatement : statementFor(m_pending);
        try {
            m_connection.ExecSQL(statement, m_params);
        } catch (rtl::Exception &e) {
            e.setMessage(u"Cannot fill "_s + m_table + u": "_s + e.Message());
            throw;
        }
        m_pending = 0;
    }

    data::TADConnection &m_connection;
    QString m_table;
    std::vector<Column> m_columns;
    int m_rowsPerStatement;
    int m_pending = 0;
    data::TParams m_params;
    QString m_fullStatement;
};

Variant smallint(int value)
{
    return Variant(static_cast<std::int16_t>(value));
}

Variant text(const QString &value)
{
    return Variant(value);
}

Variant dateValue(QDate day)
{
    return Variant::fromDate(rtl::fromQDate(day));
}

struct Company
{
    int code;
    QString name;
    QString taxNumber;
    QString mailDomain;
    QColor primary;
    QColor secondary;
    bool mountains;  // the logo's motif: mountains or waves
};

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

// Which kind of contract history an employee gets.
enum class Profile {
    Boss,           // heads others; see bossStatus
    Probation,      // active type I contract hired around 60 days ago
    Expiry,         // active type F contract ending in the notice window
    Indefinite,     // active type I contract of longer standing
    FixedLater,     // active type F contract ending after the notice window
    Retired,        // only inactive contracts
};

enum class BossStatus { Active, InactiveOnly, NoContract };

class Generator
{
public:
    Generator(data::TADConnection &connection, const DemoOptions &options)
        : m_connection(connection)
        , m_options(options)
        , m_rng(options.seed)
        , m_stamp(rtl::fromQDate(options.today) + rtl::EncodeTime(8, 0, 0, 0))
    {
    }

    void run()
    {
        fillCountries();
        fillPoliticalDivision();
        fillPrograms();
        for (const Company &company : companies()) {
            fillCompany(company);
            fillPositions(company);
            fillCalendar(company);
            fillNoticeConfiguration(company);
            fillEmployees(company);
            fillNoticePeriod(company);
            if (m_options.noticeHistory)
                fillNoticeHistory(company);
        }
        fillUser();
    }

private:
    int pick(int low, int high)
    {
        return std::uniform_int_distribution<int>(low, high)(m_rng);
    }

    const QString &pickFrom(const QStringList &list)
    {
        return list.at(pick(0, static_cast<int>(list.size()) - 1));
    }

    Variant stamp() const { return Variant::fromDate(m_stamp); }

    QDate day(int offset) const { return m_options.today.addDays(offset); }

    void fillCountries()
    {
        struct Country
        {
            int code;
            const char16_t *name;
            const char16_t *abbreviation;
            int iso;
            int currency;
        };
        static const Country countries[] = {
            {0, u"SIN PAÍS", u"NA", 0, 0},          {57, u"COLOMBIA", u"COL", 170, 170},
            {1, u"ESTADOS UNIDOS", u"USA", 840, 840}, {52, u"MÉXICO", u"MEX", 484, 484},
            {58, u"VENEZUELA", u"VEN", 862, 928},   {593, u"ECUADOR", u"ECU", 218, 840},
            {51, u"PERÚ", u"PER", 604, 604},        {507, u"PANAMÁ", u"PAN", 591, 590},
            {56, u"CHILE", u"CHL", 152, 152},       {54, u"ARGENTINA", u"ARG", 32, 32},
            {34, u"ESPAÑA", u"ESP", 724, 978},
        };
        BatchInsert insert(m_connection, u"gn_paise"_s,
                           {{u"cod_pais"_s, data::ftSmallint},
                            {u"nom_pais"_s, data::ftString},
                            {u"abr_pais"_s, data::ftString},
                            {u"ind_pais"_s, data::ftInteger},
                            {u"cod_mone"_s, data::ftSmallint},
                            {u"act_usua"_s, data::ftString},
                            {u"act_hora"_s, data::ftDateTime},
                            {u"act_esta"_s, data::ftString}});
        for (const Country &c : countries) {
            insert.add({smallint(c.code), text(QString::fromUtf16(c.name)), text(QString::fromUtf16(c.abbreviation)),
                        Variant(static_cast<std::int32_t>(c.iso)), smallint(c.currency), text(m_options.userCode),
                        stamp(), text(u"A"_s)});
        }
        insert.finish();
    }

    void fillPoliticalDivision()
    {
        struct Place
        {
            int department;
            int municipality;
            int locality;
            const char16_t *name;
        };
        // Codes of the national statistics office.
        static const Place places[] = {
            {5, 0, 0, u"ANTIOQUIA"},
            {5, 1, 0, u"MEDELLÍN"},
            {5, 1, 1, u"POPULAR"},
            {5, 1, 2, u"SANTA CRUZ"},
            {5, 1, 3, u"MANRIQUE"},
            {5, 1, 4, u"ARANJUEZ"},
            {5, 1, 10, u"LA CANDELARIA"},
            {5, 1, 11, u"LAURELES - ESTADIO"},
            {5, 1, 14, u"EL POBLADO"},
            {5, 88, 0, u"BELLO"},
            {5, 266, 0, u"ENVIGADO"},
            {5, 360, 0, u"ITAGÜÍ"},
            {5, 615, 0, u"RIONEGRO"},
            {8, 0, 0, u"ATLÁNTICO"},
            {8, 1, 0, u"BARRANQUILLA"},
            {8, 758, 0, u"SOLEDAD"},
            {8, 573, 0, u"PUERTO COLOMBIA"},
            {11, 0, 0, u"BOGOTÁ, D.C."},
            {11, 1, 0, u"BOGOTÁ, D.C."},
            {11, 1, 1, u"USAQUÉN"},
            {11, 1, 2, u"CHAPINERO"},
            {11, 1, 3, u"SANTA FE"},
            {11, 1, 4, u"SAN CRISTÓBAL"},
            {11, 1, 5, u"USME"},
            {11, 1, 6, u"TUNJUELITO"},
            {11, 1, 7, u"BOSA"},
            {11, 1, 8, u"KENNEDY"},
            {11, 1, 9, u"FONTIBÓN"},
            {11, 1, 10, u"ENGATIVÁ"},
            {11, 1, 11, u"SUBA"},
            {11, 1, 12, u"BARRIOS UNIDOS"},
            {11, 1, 13, u"TEUSAQUILLO"},
            {11, 1, 14, u"LOS MÁRTIRES"},
            {11, 1, 15, u"ANTONIO NARIÑO"},
            {11, 1, 16, u"PUENTE ARANDA"},
            {11, 1, 17, u"LA CANDELARIA"},
            {11, 1, 18, u"RAFAEL URIBE URIBE"},
            {11, 1, 19, u"CIUDAD BOLÍVAR"},
            {11, 1, 20, u"SUMAPAZ"},
            {13, 0, 0, u"BOLÍVAR"},
            {13, 1, 0, u"CARTAGENA DE INDIAS"},
            {15, 0, 0, u"BOYACÁ"},
            {15, 1, 0, u"TUNJA"},
            {15, 238, 0, u"DUITAMA"},
            {15, 759, 0, u"SOGAMOSO"},
            {17, 0, 0, u"CALDAS"},
            {17, 1, 0, u"MANIZALES"},
            {25, 0, 0, u"CUNDINAMARCA"},
            {25, 754, 0, u"SOACHA"},
            {25, 899, 0, u"ZIPAQUIRÁ"},
            {25, 290, 0, u"FUSAGASUGÁ"},
            {25, 175, 0, u"CHÍA"},
            {47, 0, 0, u"MAGDALENA"},
            {47, 1, 0, u"SANTA MARTA"},
            {54, 0, 0, u"NORTE DE SANTANDER"},
            {54, 1, 0, u"CÚCUTA"},
            {63, 0, 0, u"QUINDÍO"},
            {63, 1, 0, u"ARMENIA"},
            {66, 0, 0, u"RISARALDA"},
            {66, 1, 0, u"PEREIRA"},
            {66, 170, 0, u"DOSQUEBRADAS"},
            {68, 0, 0, u"SANTANDER"},
            {68, 1, 0, u"BUCARAMANGA"},
            {68, 276, 0, u"FLORIDABLANCA"},
            {73, 0, 0, u"TOLIMA"},
            {73, 1, 0, u"IBAGUÉ"},
            {76, 0, 0, u"VALLE DEL CAUCA"},
            {76, 1, 0, u"CALI"},
            {76, 1, 2, u"COMUNA 2"},
            {76, 1, 17, u"COMUNA 17"},
            {76, 1, 19, u"COMUNA 19"},
            {76, 520, 0, u"PALMIRA"},
            {76, 109, 0, u"BUENAVENTURA"},
            {76, 834, 0, u"TULUÁ"},
        };
        BatchInsert insert(m_connection, u"gn_divip"_s,
                           {{u"cod_pais"_s, data::ftSmallint},
                            {u"cod_dpto"_s, data::ftSmallint},
                            {u"cod_mpio"_s, data::ftSmallint},
                            {u"cod_loca"_s, data::ftSmallint},
                            {u"nom_mpio"_s, data::ftString}});
        for (const Place &p : places) {
            insert.add({smallint(57), smallint(p.department), smallint(p.municipality), smallint(p.locality),
                        text(QString::fromUtf16(p.name))});
        }
        insert.finish();
    }

    void fillPrograms()
    {
        BatchInsert insert(m_connection, u"GN_PROGR"_s,
                           {{u"COD_PROG"_s, data::ftFixedChar}, {u"NOM_PROG"_s, data::ftString}});
        insert.add({text(u"VIrAradu"_s), text(u"Proceso Vencimiento de Contratos"_s)});
        insert.finish();
    }

    void fillCompany(const Company &company)
    {
        data::TParams params;
        params.CreateParam(data::ftSmallint, u"COD_EMPR"_s, data::ptInput).setAsSmallInt(
            static_cast<std::int16_t>(company.code));
        params.CreateParam(data::ftString, u"NOM_EMPR"_s, data::ptInput).setAsString(company.name);
        params.CreateParam(data::ftString, u"NIT_EMPR"_s, data::ptInput).setAsString(company.taxNumber);
        params.CreateParam(data::ftSmallint, u"PAI_EMPR"_s, data::ptInput).setAsSmallInt(57);
        m_connection.ExecSQL(u"INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR, PAI_EMPR, BMP_REPO) "
                             u"VALUES (:COD_EMPR, :NOM_EMPR, :NIT_EMPR, :PAI_EMPR, "_s
                                 + blobLiteral(m_connection.DriverName(), companyLogo(company)) + u")"_s,
                             params);
    }

    void fillPositions(const Company &company)
    {
        BatchInsert insert(m_connection, u"BI_CARGO"_s,
                           {{u"COD_EMPR"_s, data::ftSmallint},
                            {u"COD_CARG"_s, data::ftInteger},
                            {u"NOM_CARG"_s, data::ftFixedChar}});
        for (qsizetype i = 0; i < positions().size(); ++i)
            insert.add({smallint(company.code), Variant(static_cast<std::int32_t>(i + 1)), text(positions().at(i))});
        insert.finish();
    }

    void fillCalendar(const Company &company)
    {
        BatchInsert insert(m_connection, u"GN_CALEN"_s,
                           {{u"COD_EMPR"_s, data::ftSmallint},
                            {u"FEC_CALE"_s, data::ftDateTime},
                            {u"IND_LABO"_s, data::ftFixedChar}});
        for (int offset = -365; offset <= 365; ++offset) {
            const QDate date = day(offset);
            const bool working = date.dayOfWeek() <= 5 && !isHoliday(date);
            insert.add({smallint(company.code), dateValue(date), text(working ? u"S"_s : u"N"_s)});
        }
        insert.finish();
    }

    void fillNoticeConfiguration(const Company &company)
    {
        BatchInsert insert(m_connection, u"NM_CVCON"_s,
                           {{u"COD_EMPR"_s, data::ftSmallint}, {u"TIP_PERI"_s, data::ftFixedChar},
                            {u"TIP_DEST"_s, data::ftFixedChar}, {u"COR_ESPE"_s, data::ftFixedChar},
                            {u"ASU_CORR"_s, data::ftFixedChar}, {u"TEX_CORR"_s, data::ftMemo},
                            {u"ACT_USUA"_s, data::ftFixedChar}, {u"ACT_HORA"_s, data::ftDateTime},
                            {u"ACT_ESTA"_s, data::ftFixedChar}, {u"NUM_DIAS"_s, data::ftSmallint},
                            {u"TEX_ENRI"_s, data::ftString},    {u"IMP_CORR"_s, data::ftString},
                            {u"IMG_LOGO"_s, data::ftString},    {u"RUT_LOGO"_s, data::ftString},
                            {u"MAR_IZQU"_s, data::ftFloat},
                            {u"MAR_DERE"_s, data::ftFloat},     {u"MAR_SUPE"_s, data::ftFloat},
                            {u"MAR_INFE"_s, data::ftFloat}});
        const QString copyTo = u"gestion.humana@"_s + company.mailDomain;
        const QString probationText =
            u"Señor(a) [NOM_JEFE] [APE_JEFE]:\r\n\r\n"
            u"Le informamos que el periodo de prueba de [NOM_EMPL] [APE_EMPL], identificado(a) con el número "
            u"[COD_EMPL], quien ingresó el [FEC_INGR] con el contrato [NRO_CONT] en el cargo de "
            u"[NOM_CARG], termina el [FEC_FPRU].\r\n\r\n"
            u"Le solicitamos enviar su evaluación de desempeño al área de Gestión Humana antes de esa fecha.\r\n\r\n"
            u"Cordialmente,\r\n\r\nGestión Humana\r\n[NOM_EMPR]"_s;
        const QString expiryText =
            u"Señor(a) [NOM_EMPL] [APE_EMPL]:\r\n\r\n"
            u"Por medio de la presente le comunicamos que su contrato a término fijo [NRO_CONT], en el cargo de "
            u"[NOM_CARG], vence el [FEC_VENC]. Le informamos con la antelación que establece la ley que "
            u"el contrato no será prorrogado en las mismas condiciones; su jefe inmediato, [NOM_JEFE] [APE_JEFE], "
            u"le dará a conocer los pasos a seguir.\r\n\r\n"
            u"Cordialmente,\r\n\r\nGestión Humana\r\n[NOM_EMPR]\r\nNIT [NIT_EMPR]"_s;
        const Variant margin(20.0);
        QString logo;
        if (!m_options.pictureFolder.isEmpty()) {
            logo = QDir(m_options.pictureFolder).filePath(u"logo-empresa-"_s + QString::number(company.code)
                                                          + u".png"_s);
            QFile file(logo);
            if (!QDir().mkpath(m_options.pictureFolder) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || file.write(companyLogo(company)) < 0) {
                throw rtl::Exception(u"No se pudo escribir el logo "_s + logo);
            }
        }
        const Variant logoPath = logo.isEmpty() ? Variant::Null() : text(logo);
        const Variant logoSwitch = text(logo.isEmpty() ? u"N"_s : u"S"_s);
        insert.add({smallint(company.code), text(u"A"_s), text(u"J"_s), text(copyTo),
                    text(u"Terminación del periodo de prueba de [NOM_EMPL] [APE_EMPL]"_s), text(probationText),
                    text(m_options.userCode), stamp(), text(u"A"_s), smallint(2), text(u"N"_s), text(u"N"_s),
                    text(u"N"_s), Variant::Null(), margin, margin, margin, margin});
        insert.add({smallint(company.code), text(u"T"_s), text(u"E"_s), text(copyTo),
                    text(u"Aviso de vencimiento del contrato [NRO_CONT]"_s), text(expiryText),
                    text(m_options.userCode), stamp(), text(u"A"_s), smallint(2), text(u"N"_s), text(u"S"_s),
                    logoSwitch, logoPath, margin, margin, margin, margin});
        insert.finish();

        // The program's recipients: the boss also hears of an expiry, and
        // the payroll office gets its own notice of each.
        BatchInsert info(m_connection, u"GN_INFNO"_s,
                         {{u"ACT_USUA"_s, data::ftFixedChar}, {u"ACT_HORA"_s, data::ftDateTime},
                          {u"ACT_ESTA"_s, data::ftFixedChar}, {u"COD_EMPR"_s, data::ftSmallint},
                          {u"COD_PROG"_s, data::ftFixedChar}, {u"ASU_NTOM"_s, data::ftFixedChar},
                          {u"CUE_RPOM"_s, data::ftMemo},      {u"COR_EMPL"_s, data::ftFixedChar},
                          {u"COR_JEIN"_s, data::ftFixedChar}, {u"COR_JEES"_s, data::ftFixedChar},
                          {u"TIP_MAIL"_s, data::ftFixedChar}});
        info.add({text(m_options.userCode), stamp(), text(u"A"_s), smallint(company.code), text(u"VIrAradu"_s),
                  text(u"Periodo de prueba por terminar: [NOM_EMPL] [APE_EMPL]"_s),
                  text(u"[NOM_DEST]:\r\n\r\nEl periodo de prueba de [NOM_EMPL] [APE_EMPL] ([NOM_CARG]) termina el "
                       u"[FEC_FPRU]. Jefe inmediato: [NOM_JEFE] [APE_JEFE].\r\n"_s),
                  text(u"N"_s), text(u"S"_s), text(u"N"_s), text(u"A"_s)});
        info.add({text(m_options.userCode), stamp(), text(u"A"_s), smallint(company.code), text(u"VIrAradu"_s),
                  text(u"Contrato por vencer: [NRO_CONT] de [NOM_EMPL] [APE_EMPL]"_s),
                  text(u"[NOM_DEST]:\r\n\r\nEl contrato [NRO_CONT] de [NOM_EMPL] [APE_EMPL] ([NOM_CARG]) vence el "
                       u"[FEC_VENC].\r\n"_s),
                  text(u"S"_s), text(u"S"_s), text(u"N"_s), text(u"T"_s)});
        info.finish();
        BatchInsert further(m_connection, u"GN_CORNO"_s,
                            {{u"COD_EMPR"_s, data::ftSmallint}, {u"COD_PROG"_s, data::ftString},
                             {u"COD_EMPL"_s, data::ftFloat},    {u"NOM_EMPL"_s, data::ftString},
                             {u"APE_EMPL"_s, data::ftString},   {u"DIR_MAIL"_s, data::ftString},
                             {u"TIP_MAIL"_s, data::ftString}});
        for (const QString &type : {u"A"_s, u"T"_s}) {
            further.add({smallint(company.code), text(u"VIrAradu"_s), Variant(1.0), text(u"Oficina"_s),
                         text(u"de Nómina"_s), text(u"nomina@"_s + company.mailDomain), text(type)});
        }
        further.finish();
    }

    static BossStatus bossStatus(int boss)
    {
        // The first five cover every case even for a small company.
        switch (boss % 5) {
        case 3:
            return BossStatus::InactiveOnly;
        case 4:
            return BossStatus::NoContract;
        default:
            return BossStatus::Active;
        }
    }

    double employeeCode(const Company &company, int index)
    {
        const int base = company.code == 1 ? 10000000 : 50000000;
        return static_cast<double>(base + index * 11 + pick(0, 10));
    }

    // 1 or 2 for most contracts, none for some.
    Variant payrollType()
    {
        const int r = pick(0, 9);
        if (r == 0)
            return Variant::Null();
        return smallint(r <= 6 ? 1 : 2);
    }

    // 1, 2 and none in turn, for the rows every list must show.
    static Variant payrollTypeInTurn(int index)
    {
        switch (index % 3) {
        case 0:
            return smallint(1);
        case 1:
            return smallint(2);
        default:
            return Variant::Null();
        }
    }

    void fillEmployees(const Company &company)
    {
        BatchInsert employees(m_connection, u"BI_EMPLE"_s,
                              {{u"COD_EMPR"_s, data::ftSmallint},
                               {u"COD_EMPL"_s, data::ftFloat},
                               {u"NOM_EMPL"_s, data::ftFixedChar},
                               {u"APE_EMPL"_s, data::ftFixedChar},
                               {u"BOX_MAIL"_s, data::ftFixedChar}});
        BatchInsert contracts(m_connection, u"NM_CONTR"_s,
                              {{u"COD_EMPR"_s, data::ftSmallint},  {u"COD_EMPL"_s, data::ftFloat},
                               {u"NRO_CONT"_s, data::ftFixedChar}, {u"TIP_CONT"_s, data::ftFixedChar},
                               {u"FEC_INGR"_s, data::ftDateTime},  {u"FEC_VENC"_s, data::ftDateTime},
                               {u"COD_FREP"_s, data::ftFloat},     {u"COD_CARG"_s, data::ftInteger},
                               {u"COD_CCOS"_s, data::ftSmallint},  {u"IND_ACTI"_s, data::ftFixedChar},
                               {u"COD_TNOM"_s, data::ftSmallint},  {u"COD_GPRO"_s, data::ftSmallint}});

        const int count = m_options.employeesPerCompany;
        const int bosses = std::max(5, count / 25);
        // Hire dates for every notice lead of 0 to 5 working days, with
        // room for weekends and holidays.
        constexpr int kProbationFirst = -60;
        constexpr int kProbationLast = -45;
        constexpr int kProbationRows = kProbationLast - kProbationFirst + 1;
        // Fixed-term contracts at the edges of the notice window, each
        // payroll type included.
        static constexpr std::array<int, 6> kExpiryOffsets{-30, 0, 1, 15, 45, 90};
        const int firstProbation = bosses;
        const int firstExpiry = firstProbation + kProbationRows;
        const int firstRandom = firstExpiry + static_cast<int>(kExpiryOffsets.size());

        std::vector<double> bossCodes;
        bossCodes.reserve(static_cast<std::size_t>(bosses));
        const int positionCount = static_cast<int>(positions().size());

        for (int i = 0; i < count; ++i) {
            const double code = employeeCode(company, i);
            QString first = pickFrom(firstNames());
            if (pick(0, 2) == 0)
                first += u' ' + pickFrom(secondNames());
            const QString last = pickFrom(lastNames()) + u' ' + pickFrom(lastNames());
            Variant mail = Variant::Null();
            if (i < firstRandom || pick(0, 32) != 0) {
                mail = text(mailPart(first.section(u' ', 0, 0)) + u'.' + mailPart(last.section(u' ', 0, 0))
                            + QString::number(i + 1) + u'@' + company.mailDomain);
            }
            employees.add({smallint(company.code), Variant(code), text(first), text(last), mail});

            Profile profile = Profile::Indefinite;
            int offset = 0;
            if (i < bosses) {
                profile = Profile::Boss;
            } else if (i < firstExpiry) {
                profile = Profile::Probation;
                offset = kProbationFirst + (i - firstProbation);
            } else if (i < firstRandom) {
                profile = Profile::Expiry;
                offset = kExpiryOffsets.at(static_cast<std::size_t>(i - firstExpiry));
            } else {
                const int r = pick(0, 99);
                if (r < 3) {
                    profile = Profile::Probation;
                    offset = pick(-62, -40);
                } else if (r < 10) {
                    profile = Profile::Retired;
                } else if (r < 40) {
                    profile = Profile::Expiry;
                    offset = pick(-30, 90);
                } else if (r < 55) {
                    profile = Profile::FixedLater;
                    offset = pick(91, 400);
                } else {
                    profile = Profile::Indefinite;
                }
            }

            // Bosses report to the first one; everybody else to any boss.
            Variant boss = Variant::Null();
            if (i > 0) {
                const int chosen = i < bosses ? 0 : pick(0, bosses - 1);
                boss = Variant(bossCodes.at(static_cast<std::size_t>(chosen)));
            }
            const int position = i == 0 ? 1 : (i < bosses ? pick(2, 3) : pick(4, positionCount));
            const QString prefix = QString::number(company.code) + u'-' + QString::number(i + 1) + u'-';
            int contractNumber = 0;
            const auto addContract = [&](const QString &type, QDate hired, QDate ends, bool active,
                                         const Variant &payroll) {
                contracts.add({smallint(company.code), Variant(code), text(prefix + QString::number(++contractNumber)),
                               text(type), dateValue(hired), ends.isValid() ? dateValue(ends) : Variant::Null(), boss,
                               Variant(static_cast<std::int32_t>(position)), smallint(pick(1, 12)),
                               text(active ? u"A"_s : u"I"_s), payroll, smallint(pick(1, 4))});
            };
            // An earlier contract, ended before the current one began.
            const auto addFormerContract = [&](QDate currentStart) {
                const QDate ended = currentStart.addDays(-pick(1, 60));
                addContract(u"F"_s, ended.addDays(-pick(180, 720)), ended, false, payrollType());
            };

            switch (profile) {
            case Profile::Boss: {
                bossCodes.push_back(code);
                const BossStatus status = i == 0 ? BossStatus::Active : bossStatus(i);
                const QDate hired = day(-pick(2 * 365, 12 * 365));
                if (status == BossStatus::Active)
                    addContract(u"I"_s, hired, QDate(), true, smallint(1));
                else if (status == BossStatus::InactiveOnly)
                    addContract(u"I"_s, hired, day(-pick(10, 300)), false, smallint(1));
                break;
            }
            case Profile::Probation: {
                const Variant payroll = i < firstExpiry ? payrollTypeInTurn(i - firstProbation) : payrollType();
                addContract(u"I"_s, day(offset), QDate(), true, payroll);
                break;
            }
            case Profile::Expiry:
            case Profile::FixedLater: {
                const QDate ends = day(offset);
                const QDate hired = ends.addDays(-std::array{90, 180, 365}.at(static_cast<std::size_t>(pick(0, 2))));
                if (pick(0, 4) == 0)
                    addFormerContract(hired);
                const Variant payroll = i < firstRandom ? payrollTypeInTurn(i - firstExpiry) : payrollType();
                addContract(u"F"_s, hired, ends, true, payroll);
                break;
            }
            case Profile::Indefinite: {
                const QDate hired = day(-pick(70, 10 * 365));
                if (pick(0, 4) == 0)
                    addFormerContract(hired);
                addContract(u"I"_s, hired, QDate(), true, payrollType());
                break;
            }
            case Profile::Retired: {
                const QDate ended = day(-pick(5, 3 * 365));
                if (pick(0, 1) == 0)
                    addContract(u"F"_s, ended.addDays(-pick(90, 720)), ended, false, payrollType());
                else
                    addContract(u"I"_s, ended.addDays(-pick(90, 3650)), ended, false, payrollType());
                break;
            }
            }
        }
        employees.finish();
        contracts.finish();
    }

    static int noticeDaysOf(const Company &company) { return company.code == 2 ? 45 : 30; }

    void fillNoticePeriod(const Company &company)
    {
        BatchInsert period(m_connection, u"NM_PREAV"_s,
                           {{u"COD_EMPR"_s, data::ftSmallint}, {u"DIA_PREA"_s, data::ftSmallint}});
        period.add({smallint(company.code), smallint(noticeDaysOf(company))});
        period.finish();
    }

    // What earlier runs left in the ledger for the contracts ending in the
    // next 60 days, in turn: a contract whose last day has passed got its
    // notice in time, late, or none; one whose last day is ahead got it
    // already, not yet, or an uncertain hand-over. Every fifth contract of the
    // first kind is made a contract of 30 days, which needs none. The
    // uncertain ones end past the first run's 30 days, so that run of a
    // fresh demo ends cleanly.
    void fillNoticeHistory(const Company &company)
    {
        data::TParams params;
        params.CreateParam(data::ftSmallint, u"COD_EMPR"_s, data::ptInput).setAsSmallInt(
            static_cast<std::int16_t>(company.code));
        params.CreateParam(data::ftDateTime, u"DESDE"_s, data::ptInput).setAsDateTime(rtl::fromQDate(day(0)));
        params.CreateParam(data::ftDateTime, u"HASTA"_s, data::ptInput).setAsDateTime(rtl::fromQDate(day(61)));
        const data::DataPacket contracts = m_connection.selectRows(
            u"SELECT C.COD_EMPL, C.NRO_CONT, C.FEC_VENC, B.BOX_MAIL FROM NM_CONTR C, BI_EMPLE B "
            u"WHERE B.COD_EMPR = C.COD_EMPR AND B.COD_EMPL = C.COD_EMPL AND C.COD_EMPR = :COD_EMPR "
            u"AND C.TIP_CONT = 'F' AND C.IND_ACTI = 'A' AND C.FEC_VENC >= :DESDE AND C.FEC_VENC < :HASTA "
            u"ORDER BY C.FEC_VENC, C.COD_EMPL"_s,
            params, QString());
        BatchInsert ledger(m_connection, u"NM_AVISO"_s,
                           {{u"COD_EMPR"_s, data::ftSmallint}, {u"COD_EMPL"_s, data::ftFloat},
                            {u"NRO_CONT"_s, data::ftFixedChar}, {u"TIP_PERI"_s, data::ftFixedChar},
                            {u"FEC_AVIS"_s, data::ftDateTime}, {u"DIR_DEST"_s, data::ftString},
                            {u"TIP_DEST"_s, data::ftFixedChar}, {u"EST_AVIS"_s, data::ftFixedChar},
                            {u"IDE_MENS"_s, data::ftString}, {u"NUM_INTE"_s, data::ftInteger},
                            {u"RES_SERV"_s, data::ftString}, {u"RMT_IPRO"_s, data::ftInteger},
                            {u"FEC_CREA"_s, data::ftDateTime}, {u"FEC_RECL"_s, data::ftDateTime},
                            {u"FEC_ENVI"_s, data::ftDateTime}});
        const int noticeDays = noticeDaysOf(company);
        const rtl::TDateTime today = rtl::fromQDate(day(0));
        int passed = 0;
        int ahead = 0;
        int message = 0;
        for (const data::RecordValues &row : contracts.rows) {
            const double employee = row.at(0).toDouble();
            const QString contract = row.at(1).toString().trimmed();
            const rtl::TDateTime ends = std::floor(row.at(2).toDate());
            const QString mailbox = row.at(3).isEmptyOrNull() ? QString() : row.at(3).toString().trimmed();
            const rtl::TDateTime lastDay = ends - noticeDays;
            // At 09:00 of a day, or 10:30 when it was late.
            std::optional<rtl::TDateTime> accepted;
            bool uncertain = false;
            if (lastDay < today) {
                switch (passed++ % 5) {
                case 0:
                    accepted = lastDay - 2 + 0.375;
                    break;
                case 1:
                    accepted = lastDay + 1 + 0.4375;
                    break;
                case 3: {
                    data::TParams shortTerm;
                    shortTerm.CreateParam(data::ftDateTime, u"FEC_INGR"_s, data::ptInput).setAsDateTime(ends - 29);
                    shortTerm.CreateParam(data::ftSmallint, u"COD_EMPR"_s, data::ptInput)
                        .setAsSmallInt(static_cast<std::int16_t>(company.code));
                    shortTerm.CreateParam(data::ftFloat, u"COD_EMPL"_s, data::ptInput).setAsFloat(employee);
                    shortTerm.CreateParam(data::ftString, u"NRO_CONT"_s, data::ptInput).setAsString(contract);
                    m_connection.ExecSQL(u"UPDATE NM_CONTR SET FEC_INGR = :FEC_INGR WHERE COD_EMPR = :COD_EMPR "
                                         u"AND COD_EMPL = :COD_EMPL AND NRO_CONT = :NRO_CONT"_s,
                                         shortTerm);
                    break;
                }
                default:
                    break;
                }
            } else {
                switch (ahead++ % 3) {
                case 0:
                    accepted = std::min(lastDay - 1, today - 1) + 0.375;
                    break;
                case 2:
                    uncertain = true;
                    break;
                default:
                    break;
                }
            }
            if (mailbox.isEmpty() || (!accepted && !uncertain))
                continue;
            const rtl::TDateTime handedOver = accepted ? *accepted - 0.0001 : std::min(lastDay, today - 1) + 0.5;
            // Kept as the run keeps a Message-ID: without its angle brackets.
            const QString id = u"demo-"_s + QString::number(company.code) + u'-' + QString::number(++message)
                + u"@"_s + company.mailDomain;
            ledger.add({smallint(company.code), Variant(employee), text(contract), text(u"T"_s),
                        Variant::fromDate(ends), text(mailbox), text(u"E"_s), text(accepted ? u"A"_s : u"H"_s),
                        text(id), Variant(std::int32_t(1)),
                        accepted ? text(u"250 2.0.0 Ok: queued as D"_s + QString::number(message)) : Variant::Null(),
                        Variant(std::int32_t(0)), Variant::fromDate(handedOver - 0.001), Variant::fromDate(handedOver),
                        accepted ? Variant::fromDate(*accepted) : Variant::Null()});
        }
        ledger.finish();
    }

    void fillUser()
    {
        BatchInsert users(m_connection, u"GN_USUAR"_s,
                          {{u"COD_USUA"_s, data::ftFixedChar},
                           {u"USU_MBOX"_s, data::ftFixedChar},
                           {u"PAS_MBOX"_s, data::ftFixedChar},
                           {u"NOM_USUA"_s, data::ftString},
                           {u"TIP_USUA"_s, data::ftFixedChar},
                           {u"PAS_HASH"_s, data::ftString},
                           {u"ACT_ESTA"_s, data::ftFixedChar}});
        users.add({text(m_options.userCode), Variant::Null(), Variant::Null(), text(u"Usuario de demostración"_s),
                   text(u"A"_s), text(hashPassword(m_options.password)), text(u"A"_s)});
        users.finish();

        BatchInsert allowed(m_connection, u"GN_USEMP"_s,
                            {{u"COD_USUA"_s, data::ftFixedChar}, {u"COD_EMPR"_s, data::ftSmallint}});
        for (const Company &company : companies())
            allowed.add({text(m_options.userCode), smallint(company.code)});
        allowed.finish();
    }

    data::TADConnection &m_connection;
    const DemoOptions &m_options;
    std::mt19937 m_rng;
    rtl::TDateTime m_stamp;
};

void checkOptions(const DemoOptions &options)
{
    if (!options.today.isValid())
        throw rtl::Exception(u"Los datos de demostración necesitan un día válido alrededor del cual "
                             u"poner sus fechas"_s);
    if (options.employeesPerCompany < kMinEmployees || options.employeesPerCompany > kMaxEmployees) {
        throw rtl::Exception(u"Los datos de demostración llevan entre %1 y %2 empleados por empresa"_s
                                 .arg(kMinEmployees)
                                 .arg(kMaxEmployees));
    }
    const QString user = options.userCode;
    if (user.isEmpty() || user.size() > 8 || user.contains(u' '))
        throw rtl::Exception(u"El código del usuario de demostración debe tener de 1 a 8 caracteres, sin espacios"_s);
    if (options.password.isEmpty())
        throw rtl::Exception(u"El usuario de demostración necesita una contraseña"_s);
}

} // namespace

void generateDemoData(data::TADConnection &connection, const DemoOptions &options)
{
    checkOptions(options);
    data::TransactionScope transaction(connection);
    createSchema(connection);
    Generator(connection, options).run();
    transaction.commit();
}

} // namespace appserver
