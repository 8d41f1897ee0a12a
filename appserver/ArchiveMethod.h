// The late-bound calls "VerificarAvisos" (the archive re-hashed against the ledger) and "ConstanciaAviso" (one proof).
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

// "ConstanciaAviso": the proof of one contract's notice of non-renewal.
// args: [[employee, contract], out: answer, out: error text]. The answer:
// company name, tax number, employee, name, contract, position, boss, hired,
// end date, notice days, last day for notice, state code, state text, the
// day notice was accepted (Null without), the verdict, and one array per
// message (recipient, kind, ledger state, recorded, handed over, accepted,
// the server's reply, message id, SHA-256, archive state, the letter's
// text, whether that text is HTML, attempts). 0, or 1 and the reason.
variant::Variant constanciaAviso(Session &session, variant::VariantArray &args);

} // namespace appserver
