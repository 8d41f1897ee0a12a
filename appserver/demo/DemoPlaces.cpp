// The demo's countries (GN_PAISE) and its political division (GN_DIVIP), as the national statistics office codes them.
#include "DemoPlaces_p.h"

#include "BatchInsert_p.h"

using namespace Qt::StringLiterals;

namespace appserver::demo {

void fillCountries(data::TADConnection &connection, const QString &userCode, const Variant &stamp)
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
        {0, u"SIN PAÍS", u"NA", 0, 0},
        {57, u"COLOMBIA", u"COL", 170, 170},
        {1, u"ESTADOS UNIDOS", u"USA", 840, 840},
        {52, u"MÉXICO", u"MEX", 484, 484},
        {58, u"VENEZUELA", u"VEN", 862, 928},
        {593, u"ECUADOR", u"ECU", 218, 840},
        {51, u"PERÚ", u"PER", 604, 604},
        {507, u"PANAMÁ", u"PAN", 591, 590},
        {56, u"CHILE", u"CHL", 152, 152},
        {54, u"ARGENTINA", u"ARG", 32, 32},
        {34, u"ESPAÑA", u"ESP", 724, 978},
    };
    BatchInsert insert(connection, u"gn_paise"_s,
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
                    Variant(static_cast<std::int32_t>(c.iso)), smallint(c.currency), text(userCode), stamp,
                    text(u"A"_s)});
    }
    insert.finish();
}

void fillPoliticalDivision(data::TADConnection &connection)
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
    BatchInsert insert(connection, u"gn_divip"_s,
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

} // namespace appserver::demo
