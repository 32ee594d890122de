// The walk behind jet::parseBytes (ParseBytes.h): opens bytes as a database
// and reads everything the engine can decode, collecting the first failure,
// then runs the consistency check over it (which reports, never throws).
// Relies on: jet/Database.h, jet/Check.h.
#include "ParseBytes.h"

#include "Check.h"
#include "Database.h"

#include <optional>
#include <vector>

namespace jet {

void parseBytes(const std::uint8_t* data, std::size_t size) {
    OpenOptions o;
    o.cachePages = 16;
    auto db = Database::openMemory(std::vector<std::uint8_t>(data, data + size), o, "<fuzz input>");
    std::optional<Error> firstError;
    auto attempt = [&](auto&& fn) {
        try {
            fn();
        } catch (const Error& e) {
            if (!firstError) firstError = e;
        }
    };
    for (const TableInfo& t : db->tables()) {
        if (t.kind == TableKind::Linked || t.kind == TableKind::LinkedOdbc) continue;
        attempt([&] {
            db->tableDef(t.name);
            db->rowCount(t.name);
            auto cur = db->openCursor(t.name);
            while (cur->next())
                for (std::size_t i = 0; i < cur->columnCount(); ++i)
                    cur->value(i).toText();
        });
        // Every index: its leaves in order, each entry's row read back.
        attempt([&] {
            const TableDef& def = db->tableDef(t.name);
            for (const Index& ix : def.indexes)
                attempt([&] {
                    auto walk = db->openIndex(t.name, ix.name);
                    while (walk->next())
                        db->readRow(t.name, walk->location());
                });
        });
    }
    attempt([&] { db->relationships(); });
    attempt([&] { db->queries(); });
    attempt([&] { db->databaseProperties(); });
    checkDatabase(*db);
    if (firstError) throw *firstError;
}

} // namespace jet
