// accesssample: writes the sample Access database (customers and orders with
// keys, NULLs, non-ASCII text, long values and every creatable type) made by
// our own engine from a fixed seed.
// Relies on SampleDatabase. Guarantees: never writes over an existing file;
// the same arguments give the same file. Exit 0 on success, 1 on failure,
// 2 on bad usage.
//
// Usage: accesssample [--seed N] [--customers N] [--orders N] FILE.mdb|FILE.accdb
#include "SampleDatabase.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace {

bool ReadCount(const std::string& text, long long high, long long& value) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::atoll(text.c_str());
    return value <= high;
}

} // namespace

int main(int argc, char** argv) {
    sample::SampleOptions options;
    std::string path;
    bool bad = false;
    for (int i = 1; i < argc && !bad; ++i) {
        const std::string a = argv[i];
        long long value = 0;
        if ((a == "--seed" || a == "--customers" || a == "--orders") && i + 1 < argc) {
            if (!ReadCount(argv[++i], a == "--seed" ? 4294967295LL : 10000000LL, value)) {
                bad = true;
            } else if (a == "--seed") {
                options.seed = static_cast<std::uint32_t>(value);
            } else if (a == "--customers") {
                options.customers = static_cast<int>(value);
            } else {
                options.orders = static_cast<int>(value);
            }
        } else if (path.empty() && !a.empty() && a[0] != '-') {
            path = a;
        } else {
            bad = true;
        }
    }
    if (bad || path.empty() || options.customers < 1) {
        std::cerr << "usage: accesssample [--seed N] [--customers N (at least 1)] [--orders N] "
                     "FILE.mdb|FILE.accdb\n";
        return 2;
    }
    try {
        sample::writeSampleDatabase(path, options);
    } catch (const std::exception& e) {
        std::cerr << "accesssample: " << e.what() << "\n";
        return 1;
    }
    std::cout << path << ": " << options.customers << " customers, " << options.orders << " orders\n";
    return 0;
}
