// The changes counted but not yet committed (see UnconfirmedChanges.h).
#include "UnconfirmedChanges.h"

#include "CTLDatabaseConnection.h"

void UnconfirmedChanges::Add(CTLDatabaseConnection* connection, Kind kind) {
    const std::int64_t held = connection ? connection->GetPendingChanges() : 0;
    // Nothing held: the change was committed when it returned.
    if (held > 0) {
        Held.push_back({connection->GetCommittedChanges() + held, kind});
        ++Counts[kind];
    }
    Confirm(connection);
}

void UnconfirmedChanges::Confirm(CTLDatabaseConnection* connection) {
    if (Held.empty()) return;
    const std::int64_t committed = connection ? connection->GetCommittedChanges() : Held.back().place;
    while (!Held.empty() && Held.front().place <= committed) {
        --Counts[Held.front().kind];
        Held.pop_front();
    }
}

void UnconfirmedChanges::Clear() {
    Held.clear();
    for (std::int64_t& count : Counts)
        count = 0;
}
