// The bridge between a transaction and the type conversion: the protocol record of a type
// found in the module `handle`, with the standard classes of its Python version and lookups
// of definitions, module files and exported names bound to the transaction.

#pragma once

#include "lib/state/state.h"
#include "tsp_messages/protocol.h"
#include "types/type.h"

namespace torvane::tsp {

protocol::Type convert_type_in_transaction(Transaction &t, const Handle &handle, const Type &type);

} // namespace torvane::tsp
