// UnconfirmedChanges: the changes a row or delete pass counted in its report
// that the destination connection still holds back uncommitted (an engine
// that gathers saved rows into groups; see
// CTLDatabaseConnection::GetPendingChanges), each with its place in the
// connection's order of commits, so a failed commit takes back exactly the
// changes lost with it.
//
// Counting by place is exact where a count per kind is not: after a group
// was committed for its age at the start of the next change, the connection
// holds that one change, an insert or an update but not one of each; and a
// change the pass does not count (a history row) may commit counted ones.
//
// Relies on the driver interface. Used by one thread slot at a time.
#pragma once

#include <cstdint>
#include <deque>

class CTLDatabaseConnection;

class UnconfirmedChanges {
public:
    enum Kind { Inserted, Updated, Deleted, KindCount };

    // After a change the connection reported done and the pass counted.
    void Add(CTLDatabaseConnection* connection, Kind kind);
    // Forgets the changes the connection has committed since.
    void Confirm(CTLDatabaseConnection* connection);
    // The changes of the kind still held back.
    std::int64_t Count(Kind kind) const { return Counts[kind]; }
    void Clear();

private:
    struct Change {
        // The connection's count of committed changes once this one is.
        std::int64_t place;
        Kind kind;
    };
    std::deque<Change> Held; // oldest first
    std::int64_t Counts[KindCount] = {};
};
