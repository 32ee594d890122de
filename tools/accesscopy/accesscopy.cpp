// accesscopy: copies an Access database into a new .mdb (Jet 4) or .accdb
// (ACE 12) file, listing what it leaves out.
// Relies on CopyOptions (the command line) and AccessCopy (the copy).
// Guarantees: exit 0 only when the copy is complete but for the items it
// lists as skipped; 1 when it failed (the destination is then removed), 2
// on a bad command line. Progress goes to standard error when it is a
// terminal; the summary to standard output.
#include "AccessCopy.h"
#include "CopyOptions.h"

#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// One line rewritten in place: the table being copied and its rows.
class TerminalProgress : public accesscopy::CopyProgress {
public:
    void tableStarted(const std::string& table, std::size_t number, std::size_t tables,
                      std::uint64_t rows) override {
        if (started_) std::cerr << "\n";
        started_ = true;
        head_ = "table " + std::to_string(number) + "/" + std::to_string(tables) + " " + table + ": ";
        total_ = rows;
        rowsCopied(0);
    }
    void rowsCopied(std::uint64_t done) override {
        std::cerr << "\r" << head_ << done << "/" << total_ << " rows" << std::flush;
    }
    ~TerminalProgress() override {
        if (started_) std::cerr << "\n";
    }

private:
    std::string head_;
    std::uint64_t total_ = 0;
    bool started_ = false;
};

} // namespace

int main(int argc, char** argv) {
    const accesscopy::ParseResult parsed =
        accesscopy::parseCopyOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        (parsed.help ? std::cout : std::cerr) << parsed.message;
        return parsed.help ? 0 : 2;
    }
    accesscopy::CopyOptions options = *parsed.options;
    std::string error;
    const std::optional<std::string> sourcePassword =
        tools::readPassword(options.sourcePasswordFrom, options.source, error);
    const std::optional<std::string> destinationPassword =
        sourcePassword ? tools::readPassword(options.destinationPasswordFrom, options.destination, error)
                       : std::nullopt;
    if (!sourcePassword || !destinationPassword) {
        std::cerr << "accesscopy: " << error << "\n";
        return 2;
    }
    options.sourcePassword = *sourcePassword;
    options.destinationPassword = *destinationPassword;
    const bool showProgress = options.progress == accesscopy::CopyOptions::Progress::Always ||
                              (options.progress == accesscopy::CopyOptions::Progress::Auto && ::isatty(2));
    accesscopy::CopySummary summary;
    try {
        TerminalProgress progress;
        summary = accesscopy::copyDatabase(options, showProgress ? &progress : nullptr);
    } catch (const std::exception& e) {
        std::cerr << "accesscopy: " << e.what() << "\n"
                  << "accesscopy: nothing was copied; " << options.destination << " was not made\n";
        return 1;
    }
    std::cout << options.source << " -> " << options.destination << ": " << summary.text();
    return 0;
}
