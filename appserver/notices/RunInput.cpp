// DataIn read into the run's input: the list, its range or days, the simulate switch, the server's own probation list.
#include "RunInput.h"

#include "appserver/StatementRegistry.h"

#include "platform/com/RunRequest.h"

using namespace Qt::StringLiterals;
using variant::Variant;

namespace notices {

namespace {

// Turns the client's array into a RunInput or a refusal with its reason. The array is decoded
// first, then exactly one list must be chosen, and the remaining checks depend on which one it is.
const QString kPrefix = u"Datos de entrada inválidos para Procesar: "_s;

} // namespace

QChar periodTypeOf(RunKind kind)
{
    return kind == RunKind::Probation ? u'A' : u'T';
}

std::optional<RunInput> parseRunInput(const Variant &dataIn, QString &error)
{
    // Each refusal goes through here, so every message has the same prefix; on success `error` is
    // left untouched.
    const auto refuse = [&error](const QString &why) -> std::optional<RunInput> {
        error = kPrefix + why;
        return std::nullopt;
    };
    com::RunRequest request;
    QString why;
    if (!com::RunRequest::fromArgs(dataIn, request, why))
        return refuse(why);
    const bool probation = request.probation;
    // Equal flags mean both lists or neither were chosen.
    if (probation == request.expiry)
        return refuse(u"debe elegirse exactamente una lista (periodo de adaptación o vencimiento de contrato)"_s);

    RunInput input;
    input.kind = probation ? RunKind::Probation : RunKind::Expiry;
    input.from = request.from;
    input.to = request.to;
    input.processNumber = request.processNumber;
    input.simulate = request.simulate;
    const QString &statement = request.statement;
    if (probation) {
        // The server computes the probation list itself.
        if (!statement.trimmed().isEmpty())
            return refuse(u"la corrida de periodo de adaptación no lleva sentencia"_s);
        // Both days are zero or neither is: 0 and 0 passes, 45000 and 0 fails the first test,
        // 45000 and 44999 fails the second.
        if ((input.from == 0) != (input.to == 0) || input.to < input.from)
            return refuse(u"Rango de Fechas Invalida"_s);
        return input;
    }
    const appserver::KnownStatement *known = appserver::findProviderStatement(u"DtsPNmEmple2"_s, statement);
    if (known == nullptr)
        return refuse(u"la sentencia no es la de la lista de vencimiento de contratos"_s);
    if (input.to < input.from)
        return refuse(u"Rango de Fechas Invalida"_s);
    // The run takes the registry's own text, not the string the client sent, which only served to
    // find it.
    input.statement = known->text;
    return input;
}

} // namespace notices
