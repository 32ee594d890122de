// The counts of OLE Object values given unwrapped (see AccessUnwrapNotes.h).
#include "AccessUnwrapNotes.h"

#include <mutex>

namespace accessvalues {
namespace {

std::mutex& CountsLock() {
    static std::mutex lock;
    return lock;
}

std::vector<UnwrappedObjects>& Counts() {
    static std::vector<UnwrappedObjects> counts;
    return counts;
}

} // namespace

void CountUnwrappedObject(const CString& file, const CString& table, const CString& column) {
    const std::lock_guard<std::mutex> hold(CountsLock());
    // A run has a few such columns: a walk finds one.
    for (UnwrappedObjects& c : Counts())
        if (c.column == column && c.table == table && c.file == file) {
            ++c.values;
            return;
        }
    Counts().push_back({file, table, column, 1});
}

std::vector<UnwrappedObjects> TakeUnwrappedObjects() {
    const std::lock_guard<std::mutex> hold(CountsLock());
    std::vector<UnwrappedObjects> taken;
    taken.swap(Counts());
    return taken;
}

} // namespace accessvalues
