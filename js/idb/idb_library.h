// The pieces of the IndexedDB script library, joined into one closure in this order.
#pragma once

#include <string_view>

namespace qb::js::idb {

extern const std::string_view kLibraryKeys;
extern const std::string_view kLibraryTransactions;
extern const std::string_view kLibraryStores;
extern const std::string_view kLibraryDatabases;

} // namespace qb::js::idb
