// The late-bound call "AvisosInciertos": the operator's view of uncertain notices and the decisions on them.
#pragma once

#include "platform/variant/Variant.h"

namespace appserver {

class Session;

// "AvisosInciertos": the operator's view of the session company's uncertain
// notices. args: [[action, message id], out: answer, out: error text].
// Actions: "LISTAR" (answer: one array per notice: employee, name, contract,
// period type, notice day, recipient, message id, handed over at, session,
// in progress, last reply), "ENTREGADO" (it arrived: accepted) and "LIBERAR"
// (it did not: sent again by the next run), each recorded with the
// session's user and the time (answer: the notice's line). 0, or 1 and the
// reason.
variant::Variant avisosInciertos(Session &session, variant::VariantArray &args);

} // namespace appserver
