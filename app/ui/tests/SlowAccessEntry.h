// SlowAccess: an engine entry for the window tests that hands everything to
// the Access entry but holds the opening of a recordset until the test
// releases it - a preview of a query that takes as long as the test wants.
// Relies on AccessEngineEntry (installed in its place with
// tessel_seams::InstallEngine). Guarantees: Release may come from any thread,
// before or after a worker waits; a released entry never holds again.
#pragma once

#include "AccessEngineEntry.h"
#include "EngineEntry.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quillon::testing {

// An Access source that waits in the opening of its rows until released:
// a preview of a query that takes as long as the test wants.
class SlowAccess : public EngineEntry {
public:
    SlowAccess() : m_real(*AccessEngineEntry()) {}
    void Release() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

    int Init(const CString& folder) override { return m_real.Init(folder); }
    CTLDatabaseConnectionInfo* NewDatabaseConnectionInfo() override {
        return m_real.NewDatabaseConnectionInfo();
    }
    CTLDatabaseInfo* NewDatabaseInfo() override { return m_real.NewDatabaseInfo(); }
    CTLTableInfo* NewTableInfo() override { return m_real.NewTableInfo(); }
    CTLQueryInfo* NewQueryInfo() override { return m_real.NewQueryInfo(); }
    CTLFieldInfo* NewFieldInfo() override { return m_real.NewFieldInfo(); }
    CTLIndexInfo* NewIndexInfo() override { return m_real.NewIndexInfo(); }
    CTLForeignKeyInfo* NewForeignKeyInfo() override { return m_real.NewForeignKeyInfo(); }
    CTLFilterInfo* NewFilterInfo() override { return m_real.NewFilterInfo(); }
    CTLFilterItemInfo* NewFilterItemInfo() override { return m_real.NewFilterItemInfo(); }
    CTLDatabaseConnection* NewDatabaseConnection() override { return m_real.NewDatabaseConnection(); }
    void OpenDatabaseConnection(CTLDatabaseConnection& connection,
                                CTLDatabaseConnectionInfo& settings) override {
        m_real.OpenDatabaseConnection(connection, settings);
    }
    CTLTableSet* NewTableSet() override { return m_real.NewTableSet(); }
    void OpenTableSet(CTLTableSet& set, CTLDatabaseConnection& connection) override {
        m_real.OpenTableSet(set, connection);
    }
    CTLTable* NewTable() override { return m_real.NewTable(); }
    void OpenTable(CTLTable& table, CTLTableSet& set, const CString& name) override {
        m_real.OpenTable(table, set, name);
    }
    CTLField* NewField() override { return m_real.NewField(); }
    void OpenField(CTLField& field, CTLTable& table, const CString& name) override {
        m_real.OpenField(field, table, name);
    }
    CTLRecordset* NewRecordset() override { return m_real.NewRecordset(); }
    void OpenRecordset(CTLRecordset& recordset, CTLTable& table, CTLFilterInfo* filter, std::int64_t offset,
                       int count, const CString& orderBy) override {
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_changed.wait(guard, [this] { return m_released; });
        }
        m_real.OpenRecordset(recordset, table, filter, offset, count, orderBy);
    }
    CTLFunction* NewFunction() override { return m_real.NewFunction(); }
    CTLQuery* NewQuery(CTLQueryInfo& description) override { return m_real.NewQuery(description); }

private:
    EngineEntry& m_real;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_released = false;
};

} // namespace quillon::testing
