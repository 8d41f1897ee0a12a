#pragma once

#include "platform/variant/Variant.h"

namespace appserver {

class Session;

// "VerificarAvisos": re-hashes the server's archive of the session
// company's messages against the ledger. args: [out: messages checked,
// out: one array per message missing or changed (employee, contract,
// recipient, message id, what is wrong), out: error text]. 0, or 1 and the
// reason.
variant::Variant verificarAvisos(Session &session, variant::VariantArray &args);

} // namespace appserver
