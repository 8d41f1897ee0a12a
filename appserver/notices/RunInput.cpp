#include "RunInput.h"

#include "appserver/StatementRegistry.h"

using namespace Qt::StringLiterals;
using variant::Variant;

namespace notices {

namespace {

const QString kPrefix = u"Datos de entrada inválidos para Procesar: "_s;

std::uint16_t baseType(const Variant &value)
{
    return value.vType() & variant::varTypeMask;
}

} // namespace

QChar periodTypeOf(RunKind kind)
{
    return kind == RunKind::Probation ? u'A' : u'T';
}

std::optional<RunInput> parseRunInput(const Variant &dataIn, QString &error)
{
    const auto refuse = [&error](const QString &why) -> std::optional<RunInput> {
        error = kPrefix + why;
        return std::nullopt;
    };
    if (!dataIn.isArray() || dataIn.arrayLength() != 8)
        return refuse(u"se esperaba un arreglo de ocho elementos"_s);

    struct Expected
    {
        int index;
        std::uint16_t type;
        const char16_t *what;
    };
    static const Expected expected[] = {
        {1, variant::varBoolean, u"booleano"}, {2, variant::varBoolean, u"booleano"},
        {3, variant::varDate, u"fecha"},       {4, variant::varDate, u"fecha"},
        {5, variant::varInteger, u"entero de 32 bits"}, {6, variant::varByte, u"byte"},
        {7, variant::varBoolean, u"booleano"},
    };
    if (!dataIn.at(0).isString())
        return refuse(u"el elemento 0 debe ser un texto"_s);
    for (const Expected &e : expected) {
        if (baseType(dataIn.at(e.index)) != e.type || dataIn.at(e.index).isArray()) {
            return refuse(u"el elemento "_s + QString::number(e.index) + u" debe ser de tipo "_s
                          + QString::fromUtf16(e.what) + u" y es "_s + Variant::typeName(dataIn.at(e.index).vType()));
        }
    }

    const bool probation = dataIn.at(1).toBoolean();
    const bool expiry = dataIn.at(2).toBoolean();
    if (probation == expiry)
        return refuse(u"debe elegirse exactamente una lista (periodo de adaptación o vencimiento de contrato)"_s);

    RunInput input;
    input.kind = probation ? RunKind::Probation : RunKind::Expiry;
    input.from = dataIn.at(3).toDate();
    input.to = dataIn.at(4).toDate();
    input.processNumber = dataIn.at(5).toInteger();
    input.simulate = dataIn.at(7).toBoolean();
    const QString statement = dataIn.at(0).toString();
    if (probation) {
        // The server computes the probation list itself.
        if (!statement.trimmed().isEmpty())
            return refuse(u"la corrida de periodo de adaptación no lleva sentencia"_s);
        if ((input.from == 0) != (input.to == 0) || input.to < input.from)
            return refuse(u"Rango de Fechas Invalida"_s);
        return input;
    }
    const appserver::KnownStatement *known = appserver::findProviderStatement(u"DtsPNmEmple2"_s, statement);
    if (known == nullptr)
        return refuse(u"la sentencia no es la de la lista de vencimiento de contratos"_s);
    if (input.to < input.from)
        return refuse(u"Rango de Fechas Invalida"_s);
    input.statement = known->text;
    return input;
}

} // namespace notices
