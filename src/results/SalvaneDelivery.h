#pragma once
// One category's records as a scan delivers them to its page (SalvaneDelivery) and the kind each
// category is handed (RecordsOf): both come from the desktop's category table
// (bridge/CategoryTable.h). A page takes its alternative with std::get_if; any other
// alternative counts as an empty delivery.

#include "bridge/CategoryTable.h"
