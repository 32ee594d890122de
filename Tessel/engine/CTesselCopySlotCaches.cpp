// The engine's per-slot caches: the table sets, tables and the destination
// recordset each worker slot reuses between steps, made on first use through
// the class factory and emptied only while no worker runs (see CTesselCopy.h,
// invariants 1 and 5).
#include "CTesselCopy.h"

#include "CTLDatabaseConnectionInfo.h"
#include "CTLException.h"
#include "CTLRecordset.h"
#include "CTLTable.h"
#include "CTLTableInfo.h"
#include "CTLTableSet.h"
#include "CTesselClassFactory.h"

#include <exception>

bool CTesselCopy::CheckSlot(int slot) const {
    return slot >= 0 && slot < m_slotCount;
}

namespace {

CString CacheKey(const CString& name, int slot) {
    CString key;
    key.Format(u"%s_%d", name, slot);
    return key;
}

// Looks the key up in the map and makes the object when it is missing. A
// driver exception passes to the caller; anything else that a library
// throws is reported and gives nullptr.
template <typename T, typename Make>
T* CachedObject(CTesselCopy& engine, std::map<CString, std::unique_ptr<T>>& map, const CString& key,
                Make make) {
    auto found = map.find(key);
    if (found != map.end()) return found->second.get();
    std::unique_ptr<T> made;
    try {
        made.reset(make());
    } catch (CTLException&) {
        throw;
    } catch (const std::exception& e) {
        engine.WriteError(CString(e.what()));
        return nullptr;
    }
    if (!made) return nullptr;
    T* object = made.get();
    map.emplace(key, std::move(made));
    return object;
}

} // namespace

CTLTableSet* CTesselCopy::GetTableSetSrc(CTLTableInfo* table, int slot) {
    if (!table || !CheckSlot(slot)) return nullptr;
    return CachedObject(*this, m_caches[slot].tableSetsSrc, CacheKey(table->GetSrcName(), slot), [&] {
        return g_ClassFactory.CreateTableSet(m_connectionsSrc[slot].get(), m_sourceSettings->GetDBType());
    });
}

CTLTableSet* CTesselCopy::GetTableSetDst(CTLTableInfo* table, int slot) {
    if (!table || !CheckSlot(slot)) return nullptr;
    return CachedObject(*this, m_caches[slot].tableSetsDst, CacheKey(table->GetName(), slot), [&] {
        return g_ClassFactory.CreateTableSet(m_connectionsDst[slot].get(),
                                             m_destinationSettings->GetDBType());
    });
}

CTLTable* CTesselCopy::GetTableSrc(CTLTableInfo* table, CTLTableSet* set, int slot) {
    if (!table || !set || !CheckSlot(slot)) return nullptr;
    return CachedObject(*this, m_caches[slot].tablesSrc, CacheKey(table->GetSrcName(), slot), [&] {
        return g_ClassFactory.CreateTable(table->GetSrcName(), set, m_sourceSettings->GetDBType());
    });
}

CTLTable* CTesselCopy::GetTableDst(CTLTableInfo* table, CTLTableSet* set, int slot) {
    if (!table || !set || !CheckSlot(slot)) return nullptr;
    return CachedObject(*this, m_caches[slot].tablesDst, CacheKey(table->GetName(), slot), [&] {
        return g_ClassFactory.CreateTable(table->GetName(), set, m_destinationSettings->GetDBType());
    });
}

// One recordset per slot. It is given again only for the very table it was
// made for: the pointer and the name must both match, so a table object
// made at the address of a freed one never gets the other's rows.
CTLRecordset* CTesselCopy::GetRecordsetDst(CTLTable* table, DBTypes type, int slot) {
    if (!table || !CheckSlot(slot)) return nullptr;
    SlotCaches& caches = m_caches[slot];
    if (caches.recordsetDst && caches.recordsetTable == table &&
        caches.recordsetTableName == table->GetTableName()) {
        caches.recordsetDst->RefreshRecordset();
        return caches.recordsetDst.get();
    }
    caches.recordsetDst.reset();
    caches.recordsetTable = nullptr;
    try {
        caches.recordsetDst.reset(g_ClassFactory.CreateRecordset(table, type, nullptr, 0, 0, 0, CString()));
    } catch (CTLException&) {
        throw;
    } catch (const std::exception& e) {
        WriteError(CString(e.what()));
        return nullptr;
    }
    if (!caches.recordsetDst) return nullptr;
    caches.recordsetTable = table;
    caches.recordsetTableName = table->GetTableName();
    return caches.recordsetDst.get();
}

// Tables before their table sets, so no driver table outlives its set; the
// connections go only in CopyDisconnect.
OperationResult CTesselCopy::FreeTableMap() {
    for (int slot = 0; slot < kMaxSlots; ++slot) {
        SlotCaches& caches = m_caches[slot];
        caches.tablesSrc.clear();
        caches.tablesDst.clear();
        caches.tableSetsSrc.clear();
        caches.tableSetsDst.clear();
    }
    return RESULT_COMPLETED;
}

OperationResult CTesselCopy::FreeMapRecordsetDst() {
    for (SlotCaches& caches : m_caches) {
        caches.recordsetDst.reset();
        caches.recordsetTable = nullptr;
        caches.recordsetTableName.Empty();
    }
    return RESULT_COMPLETED;
}
