// accesscheck: checks that an Access file is consistent in itself - its
// indexes against its rows, its usage maps and page ownership, its enforced
// relationships and its stored row counts - and prints one line per finding.
// Relies on: jet/Check.h. Guarantees: reads only. Exit 0 for a clean file,
// 1 when there are findings, 2 when the file (or a part of it) cannot be
// read, or on bad usage.
//
// Usage: accesscheck [--password-env VAR | --password-prompt] FILE
// (the database password, Jet or encrypted ACE; see PasswordInput.h).
#include "Check.h"
#include "PasswordInput.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    jet::OpenOptions options;
    std::string path;
    tools::PasswordSource password;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (tools::takePasswordOption(argc, argv, i, password, error)) {
            if (!error.empty()) {
                std::cerr << "accesscheck: " << error << "\n";
                return 2;
            }
        } else if (path.empty() && !(a.size() > 1 && a[0] == '-')) {
            path = a;
        } else {
            path.clear();
            break;
        }
    }
    if (path.empty()) {
        std::cerr << "usage: accesscheck [--password-env VAR | --password-prompt] FILE\n";
        return 2;
    }
    if (auto given = tools::readPassword(password, path, error)) {
        options.password = *given;
    } else {
        std::cerr << "accesscheck: " << error << "\n";
        return 2;
    }
    try {
        auto db = jet::Database::open(path, options);
        const jet::CheckReport report = jet::checkDatabase(*db);
        std::cout << report.text();
        std::cout.flush();
        if (!report.readFailures.empty()) return 2;
        return report.findings.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "accesscheck: " << e.what() << "\n";
        return 2;
    }
}
