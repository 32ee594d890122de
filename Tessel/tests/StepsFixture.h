// StepsFixture: runs the engine with its own steps over tables that hold
// data in the fake driver. A table of the customized structure has a
// destination name, a source name (the destination name with "_src", so the
// two sides are two tables of the one fake), fields whose source name may
// differ ("src>dst"), and a primary key; the helpers give each side its rows.
#pragma once

#include "EngineFixture.h"

#include "TableSteps.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace stepstest {

// The columns of the history table the engine keeps for a synchronisation.
inline const std::vector<CString> kHistoryColumns = {u"timemark", u"table_name", u"pk_date_src", u"pk_date_dest",
                                                     u"record_state"};

using enginetest::Sink;
using fake::FakeRow;
using fake::State;
using testengine::CTestTableInfo;

struct FieldName {
    CString source, destination;
};

// "a" or "a>b": the source name and the destination name.
inline FieldName SplitName(const CString& text) {
    const int arrow = text.Find(u'>');
    if (arrow < 0) return {text, text};
    return {text.Left(arrow), text.Mid(arrow + 1)};
}

inline FakeRow Row(std::initializer_list<const char16_t*> values) {
    FakeRow row;
    for (const char16_t* value : values)
        row.push_back(value ? fake::FakeValue(CString(value)) : std::nullopt);
    return row;
}

// The rows as texts "a|b|NULL", in the fake's order.
inline std::vector<std::string> Texts(const std::vector<FakeRow>& rows) {
    std::vector<std::string> out;
    for (const FakeRow& row : rows) {
        std::string text;
        for (size_t i = 0; i < row.size(); ++i)
            text += (i ? "|" : "") + (row[i] ? row[i]->ToUtf8() : std::string("NULL"));
        out.push_back(text);
    }
    return out;
}

inline std::vector<std::string> Sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

class StepsTest : public enginetest::EngineTest {
protected:
    // Lookup filters are made for the table description's kind.
    fake::FakeEntry testKind{fake::DB_TEST};
    fake::Installed installTest{fake::DB_TEST, testKind};

    void SetUp() override {
        EngineTest::SetUp();
        engine.SetCopySteps(nullptr);
        structure.SetBulkInsert(0);
    }

    // A table copied without its structure, with every Sync option on.
    CTestTableInfo& MakeTable(const CString& name, std::vector<CString> fields,
                              std::vector<CString> key = {}) {
        CTestTableInfo& table = testengine::AddTable(structure, name);
        table.SetSrcName(name + u"_src");
        for (const CString& field : fields) {
            const FieldName names = SplitName(field);
            testengine::AddField(table, names.destination).SetSrcName(names.source);
        }
        if (!key.empty()) {
            auto& index = testengine::AddIndex(table, u"PK_" + name, {}, 1);
            for (const CString& column : key)
                index.AddColumn(column);
            index.LinkFields();
        }
        table.SetCopyStructure(0);
        table.SetCopyData(1);
        table.SetSyncInsert(1);
        table.SetSyncUpdate(1);
        table.SetSyncDrop(1);
        return table;
    }
    // The table's rows on one side, its columns named as on that side.
    void Rows(CTestTableInfo& table, bool source, std::vector<FakeRow> rows, std::vector<int> types = {}) {
        std::vector<CString> columns, key;
        for (const auto& field : table.Fields)
            columns.push_back(source ? field->GetSrcName() : field->GetName());
        if (CTLIndexInfo* primary = table.GetPrimaryKey())
            for (const auto& column : primary->Fields) {
                CTLFieldInfo* field = table.GetFieldByID(column->GetFieldID());
                key.push_back(source ? field->GetSrcName() : field->GetName());
            }
        const CString name = source ? table.GetSrcName() : table.GetName();
        State().DefineTable(name, columns, key, types);
        for (FakeRow& row : rows)
            State().AddRow(name, std::move(row));
    }
    void SourceRows(CTestTableInfo& table, std::vector<FakeRow> rows, std::vector<int> types = {}) {
        Rows(table, true, std::move(rows), types);
    }
    void DestinationRows(CTestTableInfo& table, std::vector<FakeRow> rows, std::vector<int> types = {}) {
        Rows(table, false, std::move(rows), types);
    }
    std::vector<std::string> Destination(const CString& name) { return Texts(State().Data(name)); }

    // The ops of one kind ("Bulk T 100" has the kind "Bulk").
    std::vector<std::string> Ops(const std::string& kind) {
        std::vector<std::string> out;
        for (const std::string& op : State().Ops())
            if (op.compare(0, kind.size() + 1, kind + " ") == 0) out.push_back(op);
        return out;
    }
    bool HasMessage(const CString& text) { return Sink::Get().HasMessage(text); }
    std::vector<CString> Errors() { return Sink::Get().Errors(); }
    CString LastLine() { return Sink::Get().Messages()[Sink::Get().Messages().size() - 2]; }
};

inline CString Text(unsigned id, const CString& a, const CString& b) {
    CString text;
    text.Format(LoadCoreString(id).GetString(), a, b);
    return text;
}

} // namespace stepstest
