// The engine's connections: one per worker slot on each side, opened by
// CopyConnect, closed by CopyDisconnect (after the slot caches that use
// them) and released on failure or destruction (see CTesselCopy.h,
// invariant 1).
#include "CTesselCopy.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLException.h"
#include "CTLRecordset.h"
#include "CTLTable.h"
#include "CTLTableSet.h"
#include "CTesselClassFactory.h"
#include "TesselEntry.h"

OperationResult CTesselCopy::CopyConnect() {
    SetProgressOperationRange(0, 100);
    SetProgressOperation(0);
    ReleaseConnections();
    try {
        WriteMessage(LoadCoreString(IDS_TESSEL_CONNECTING_SOURCE));
        for (int slot = 0; slot < m_slotCount; ++slot)
            m_connectionsSrc[slot].reset(g_ClassFactory.CreateDatabaseConnection(m_sourceSettings.get()));
        SetProgressOperation(50);
        WriteMessage(LoadCoreString(IDS_TESSEL_CONNECTING_DESTINATION));
        // The second flag of the settings is not modelled: no engine of this
        // system writes files, and the flag has no reader.
        for (int slot = 0; slot < m_slotCount; ++slot)
            m_connectionsDst[slot].reset(
                g_ClassFactory.CreateDatabaseConnection(m_destinationSettings.get()));
        SetProgressOperation(100);
    } catch (CTLException& e) {
        WriteError(e.GetErrMessage());
        return RESULT_FAILED;
    }
    for (int slot = 0; slot < m_slotCount; ++slot) {
        // An engine kind without a driver gives no connection at all.
        if (!m_connectionsSrc[slot] || !m_connectionsDst[slot]) return RESULT_FAILED;
    }
    return RESULT_COMPLETED;
}

OperationResult CTesselCopy::CopyDisconnect() {
    SetProgressOperationRange(0, 100);
    SetProgressOperation(0);
    FreeMapRecordsetDst();
    FreeTableMap();
    WriteMessage(LoadCoreString(IDS_TESSEL_CLOSING_CONNECTIONS));
    for (auto& connection : m_connectionsSrc)
        connection.reset();
    SetProgressOperation(50);
    for (auto& connection : m_connectionsDst)
        connection.reset();
    SetProgressOperation(100);
    return RESULT_COMPLETED;
}

void CTesselCopy::ReleaseConnections() {
    // The history tables are open over the main connections.
    m_historySrc.Reset();
    m_historyDst.Reset();
    for (SlotCaches& caches : m_caches) {
        caches.recordsetDst.reset();
        caches.recordsetTable = nullptr;
        caches.tablesSrc.clear();
        caches.tablesDst.clear();
        caches.tableSetsSrc.clear();
        caches.tableSetsDst.clear();
    }
    for (auto& connection : m_connectionsSrc)
        connection.reset();
    for (auto& connection : m_connectionsDst)
        connection.reset();
}

CTLDatabaseConnection* CTesselCopy::GetConnectionSrc(int slot) const {
    return slot >= 0 && slot < kMaxSlots ? m_connectionsSrc[slot].get() : nullptr;
}

CTLDatabaseConnection* CTesselCopy::GetConnectionDst(int slot) const {
    return slot >= 0 && slot < kMaxSlots ? m_connectionsDst[slot].get() : nullptr;
}
