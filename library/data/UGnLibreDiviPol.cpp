// The country and political-division look-ups (DiviPol): the lists fetched once and the names found by code.
#include "../UGnLibre.h"

#include "platform/rtl/Exceptions.h"
#include "suite/SDCOMConnection.h"

using namespace Qt::StringLiterals;
using variant::Variant;

namespace {

const QString kNoExiste = u"NO EXISTE"_s;

// The name in field `nameField` of the row whose key fields equal the
// codes, or "NO EXISTE"; the list's cursor moves to the row found.
QString nameOf(data::TDataSet &list, const QString &keyFields, variant::VariantArray codes, const QString &nameField)
{
    if (!list.Locate(keyFields, variant::VarArrayOf(std::move(codes))))
        return kNoExiste;
    return list.FieldByName(nameField).AsString();
}

bool isZero(const Variant &code)
{
    try {
        return code == Variant(std::int32_t(0));
    } catch (const rtl::EVariantTypeCastError &) {
        // A text that is no number is no 0 either.
        return false;
    }
}

} // namespace

void TDtmGnLibre::LocalQuerys(suite::SDCOMConnection &DComConnection, const Variant &Pais, const Variant &Dpto,
                              const Variant &Mpio, const Variant &Loca, QString &NomPais, QString &NomDpto,
                              QString &NomMpio, QString &NomLoca)
{
    // Fetched once for the life of the module: nothing closes the lists.
    for (suite::SClientDataSet *list : {QryPais, QryDpto, QryMpio, QryLoca}) {
        if (list->Active())
            continue;
        list->setRemoteServer(&DComConnection);
        list->setProviderName(u"DtsPTemporal"_s);
        list->Open();
    }

    // Each level on its own: a department is found even when its country is not.
    NomPais = nameOf(*QryPais, u"cod_pais"_s, {Pais}, u"nom_pais"_s);
    NomDpto = nameOf(*QryDpto, u"cod_pais;cod_dpto"_s, {Pais, Dpto}, u"nom_mpio"_s);
    NomMpio = nameOf(*QryMpio, u"cod_pais;cod_dpto;cod_mpio"_s, {Pais, Dpto, Mpio}, u"nom_mpio"_s);
    NomLoca.clear();
    if (!Loca.isEmptyOrNull()) {
        const QString name = nameOf(*QryLoca, u"cod_pais;cod_dpto;cod_mpio;cod_loca"_s, {Pais, Dpto, Mpio, Loca},
                                    u"nom_mpio"_s);
        // Locality 0 means none was asked for.
        if (name != kNoExiste || !isZero(Loca))
            NomLoca = name;
    }
}

void TDtmGnLibre::DiviPol(suite::SDCOMConnection &DComConnection, data::TDataSet &pDataSet,
                          const variant::VariantArray &pVaCodigos, const QStringList &pStCampos)
{
    variant::VariantArray codes = pVaCodigos;
    for (Variant &code : codes) {
        if (code.isNull())
            code = Variant(std::uint8_t(0));
    }
    variant::VariantArray args{variant::OleVariant(variant::VarArrayOf(std::move(codes))), Variant::createArray(0),
                               Variant::fromOleStr(QString())};
    const Variant result = DComConnection.AppServer().Invoke(u"DiviPol"_s, args);
    if (!isZero(result))
        throw rtl::Exception(args[2].isEmptyOrNull() ? QString() : args[2].toString());

    const Variant &names = args[1];
    for (qsizetype i = 0; i < pStCampos.size(); ++i) {
        const Variant &name = names.at(static_cast<int>(i));
        pDataSet.FieldByName(pStCampos[i]).setAsString(name.isEmptyOrNull() ? QString() : name.toString());
    }
}
