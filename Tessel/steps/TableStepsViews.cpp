// Functions and views of the engine's own steps (see TableSteps.h):
// every function of the customized structure is written through a driver
// function writer, then the views in dependency order through driver view
// writers. A refused function or view is a plain log line with the
// driver's message; a refused view makes the step's result 2, a refused
// function changes nothing. Runs on the run thread with the destination
// main connection, after the table loop.
#include "TableSteps.h"

#include "CTLDatabaseConnection.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLException.h"
#include "CTLFunction.h"
#include "CTLQuery.h"
#include "CTLQueryInfo.h"
#include "CTLTableInfo.h"
#include "CTesselClassFactory.h"
#include "CTesselCopy.h"
#include "Numbers.h"
#include "TesselEntry.h"

#include <memory>

namespace {

// Object i of n takes its share of the total range in force when the stage
// starts.
struct StageRange {
    int low = 0, width = 0, count = 1;
    explicit StageRange(CTesselCopy& engine, int objects) : count(objects < 1 ? 1 : objects) {
        int high = 0;
        engine.GetProgressTotalRange(low, high);
        width = high - low;
    }
    void Set(CTesselCopy& engine, int i) const {
        engine.SetProgressTotalRange(low + i * (width / 10) / count, low + (i + 1) * (width / 10) / count);
    }
};

DBTypes ConnectionKind(CTLDatabaseConnection* connection) {
    CTLDatabaseConnectionInfo* settings = connection ? connection->GetDatabaseConnectionInfo() : nullptr;
    return settings ? settings->GetDBType() : DB_NONE;
}

OperationResult OperationFunctionCreate(CTesselCopy& engine, const CString& text,
                                        CTLDatabaseConnection* connection, int number) {
    OperationResult result = RESULT_COMPLETED;
    try {
        std::unique_ptr<CTLFunction> function(
            CTesselClassFactory::CreateFunction(text, ConnectionKind(connection)));
        CString line;
        line.Format(LoadCoreString(IDS_TESSEL_CREATE_FUNCTION).GetString(), text);
        engine.WriteMessage(line);
        if (function) {
            function->Number = number;
            function->SetDBConnection(connection);
            function->Write();
        }
    } catch (CTLException& e) {
        engine.WriteMessage(e.GetErrMessage());
        result = RESULT_COMPLETED_WITH_ERRORS;
    }
    return result;
}

// Whether the run writes over what the destination holds: the database
// made anew, or tables overwritten (all of them by the option, or any
// selected one). A view that differs is then made again, as its tables are.
bool RunOverwrites(CTLDatabaseInfo& structure) {
    if (structure.GetOverwriteDatabase() || structure.GetOverwriteTables()) return true;
    for (const auto& table : structure.Tables)
        if (table && table->GetSelected() && table->GetOverwriteTable()) return true;
    return false;
}

// A view the destination already holds is left alone when it is the same;
// one that differs is removed and made again when the run overwrites, and
// otherwise kept, as an existing table is.
OperationResult OperationQueryCreate(CTesselCopy& engine, CTLQueryInfo* view,
                                     CTLDatabaseConnection* connection) {
    OperationResult result = RESULT_COMPLETED;
    try {
        std::unique_ptr<CTLQuery> writer(CTesselClassFactory::CreateQuery(view, ConnectionKind(connection)));
        if (writer) {
            writer->SetDBConnection(connection);
            const CTLQuery::Existing existing = writer->GetExisting();
            if (existing == CTLQuery::kSame) {
                engine.WriteMessage(FormatCoreString(IDS_TESSEL_VIEW_SAME, view->GetName()));
                return RESULT_COMPLETED;
            }
            if (existing == CTLQuery::kOther) {
                if (!RunOverwrites(*engine.GetCustomizedStructure())) {
                    engine.WriteMessage(FormatCoreString(IDS_TESSEL_VIEW_KEPT, view->GetName()));
                    return RESULT_COMPLETED;
                }
                engine.WriteMessage(FormatCoreString(IDS_TESSEL_VIEW_REMOVED, view->GetName()));
                writer->Remove();
            }
        }
        engine.WriteMessage(FormatCoreString(IDS_TESSEL_CREATE_VIEW, view->GetName()));
        if (writer) writer->Write();
    } catch (CTLException& e) {
        engine.WriteMessage(e.GetErrMessage());
        result = RESULT_COMPLETED_WITH_ERRORS;
    }
    return result;
}

// No engine of this system offers a query set, so views already in the
// destination stay as they are.
OperationResult DropQueryStructure(CTesselCopy& engine) {
    engine.SetProgressOperationRange(0, 100);
    engine.SetProgressOperation(0);
    if (engine.GetStopRequest()) return RESULT_ABORTED;
    g_ClassFactory.CreateQuerySet(engine.GetConnectionDst(0), engine.GetDestinationSettings()->GetDBType());
    return RESULT_COMPLETED;
}

} // namespace

OperationResult TableSteps::CopyFunctions(CTesselCopy& engine) {
    CTLDatabaseInfo* structure = engine.GetCustomizedStructure();
    OperationResult result = RESULT_COMPLETED;
    const StageRange range(engine, structure->Functions.GetCount());
    int i = 0;
    for (const auto& [text, number] : structure->Functions) {
        range.Set(engine, i++);
        if (engine.GetStopRequest()) return RESULT_ABORTED;
        const OperationResult step =
            OperationFunctionCreate(engine, text, engine.GetConnectionDst(0), tl::StrToInt(number));
        if (step != RESULT_COMPLETED) result = RESULT_COMPLETED_WITH_ERRORS;
    }
    return result;
}

namespace {

OperationResult DropQuerys(CTesselCopy& engine) {
    CTLDatabaseInfo* structure = engine.GetCustomizedStructure();
    const int count = static_cast<int>(structure->Queries.size());
    const StageRange range(engine, count);
    for (int i = 0; i < count; ++i) {
        range.Set(engine, i);
        if (engine.GetStopRequest()) return RESULT_ABORTED;
        if (DropQueryStructure(engine) == RESULT_ABORTED) return RESULT_ABORTED;
    }
    return RESULT_COMPLETED;
}

OperationResult CreateQuerys(CTesselCopy& engine) {
    CTLDatabaseInfo* structure = engine.GetCustomizedStructure();
    const int count = static_cast<int>(structure->Queries.size());
    OperationResult result = RESULT_COMPLETED;
    const StageRange range(engine, count);
    const DBTypes sourceKind = engine.GetSourceSettings()->GetDBType();
    for (int i = 0; i < count; ++i) {
        range.Set(engine, i);
        CTLQueryInfo* view = structure->Queries[i].get();
        if (!view || !view->GetSelected()) continue;
        view->SetSourceDBType(sourceKind);
        if (engine.GetStopRequest()) return RESULT_ABORTED;
        view->ResolveClauses();
        if (OperationQueryCreate(engine, view, engine.GetConnectionDst(0)) != RESULT_COMPLETED)
            result = RESULT_COMPLETED_WITH_ERRORS;
    }
    return result;
}

} // namespace

OperationResult TableSteps::CopyQuerys(CTesselCopy& engine) {
    SortQuerys(engine.GetCustomizedStructure());
    if (DropQuerys(engine) == RESULT_ABORTED) return RESULT_ABORTED;
    return CreateQuerys(engine);
}

int TableSteps::IsReferenceToQuery(CTLQueryInfo* a, CTLQueryInfo* b) {
    // A query without sources selects from nothing, whatever it nests.
    if (!a || !b || a->Sources.IsEmpty()) return 0;
    const CString id = b->GetID();
    for (const auto& source : a->Sources)
        if (source.second.CompareNoCase(id) == 0) return 1;
    // Nested queries are owned by their query, so this walk is finite.
    for (const auto& nested : a->SubQueries)
        if (IsReferenceToQuery(nested.get(), b)) return 1;
    return 0;
}

// A stable ordering: each place takes the first view, in list order, that
// selects from no view still waiting. When every waiting view does (a
// cycle, which a database cannot hold but an edited structure can), the
// first waiting view is taken, so the sort ends and the views of the cycle
// keep their list order.
void TableSteps::SortQuerys(CTLDatabaseInfo* structure) {
    if (!structure) return;
    auto& views = structure->Queries;
    const size_t n = views.size();
    std::vector<std::vector<bool>> selectsFrom(n, std::vector<bool>(n, false));
    for (size_t p = 0; p < n; ++p)
        for (size_t q = 0; q < n; ++q)
            if (p != q && IsReferenceToQuery(views[p].get(), views[q].get())) selectsFrom[p][q] = true;
    std::vector<bool> placed(n, false);
    std::vector<size_t> order;
    order.reserve(n);
    while (order.size() < n) {
        size_t pick = n;
        for (size_t p = 0; p < n && pick == n; ++p) {
            if (placed[p]) continue;
            bool ready = true;
            for (size_t q = 0; q < n && ready; ++q)
                if (!placed[q] && selectsFrom[p][q]) ready = false;
            if (ready) pick = p;
        }
        for (size_t p = 0; p < n && pick == n; ++p)
            if (!placed[p]) pick = p;
        placed[pick] = true;
        order.push_back(pick);
    }
    std::vector<std::unique_ptr<CTLQueryInfo>> sorted;
    sorted.reserve(n);
    for (size_t i : order)
        sorted.push_back(std::move(views[i]));
    views = std::move(sorted);
}
