// A sample Access database made by our own engine from a fixed seed, for the
// main job, the end-to-end tests and the benches: customers and their orders
// with primary keys, a second index, an enforced foreign key from the orders
// to their customers, autonumbers, NULLs, non-ASCII text, long values (Memo
// and OLE values that span several pages) and a column of every type a new
// Access table can hold and our engine writes rows of (all but Decimal).
//
// Relies on jet's new-database image, its row writer and its structure
// change for the relationship. Guarantees: the same
// seed, sizes and format give the same rows (the generator uses only the
// standard's fully specified mt19937 output, never a distribution), and the
// creation date is fixed, so the same arguments give the same file. The file
// is created new: an existing file is never written over. Failures are
// jet::Error or std::runtime_error naming the file.
#pragma once

#include <cstdint>
#include <string>

namespace sample {

struct SampleOptions {
    std::uint32_t seed = 20261214;
    int customers = 200;
    int orders = 2000;
};

// Writes the sample to `path` (".mdb": Jet 4, ".accdb": ACE 12).
void writeSampleDatabase(const std::string& path, const SampleOptions& options = {});

// Names of what the sample holds, for its readers.
inline constexpr const char* kCustomers = "Customers";
inline constexpr const char* kOrders = "Orders";
// The enforced relationship Orders.CustomerID -> Customers.ID.
inline constexpr const char* kCustomersOrders = "CustomersOrders";

} // namespace sample
