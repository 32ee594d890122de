// QueryFixture: builders for the query tests: queries over the test
// engine's tables, their sources, field references, aliases and select items.
//
// Relies on the test engine (TestEngine.h). Every builder appends to a
// container and returns the new object, which the container owns.
#pragma once

#include "TestEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace queryfixture {

using namespace testengine;

inline std::string U8(const CString& s) {
    return s.ToUtf8();
}

// A query whose source name is name and whose destination name is dstName
// (name when empty), appended to the database.
inline CTestQueryInfo& AddQuery(CTLDatabaseInfo& db, const CString& name,
                                const CString& dstName = CString()) {
    auto query = std::make_unique<CTestQueryInfo>();
    query->SetSrcName(name);
    query->SetName(dstName.IsEmpty() ? name : dstName);
    CTestQueryInfo& ref = *query;
    db.AddQuery(std::move(query));
    return ref;
}

// A field whose destination name differs from its source name.
inline CTestFieldInfo& AddRenamedField(CTLTableInfo& table, const CString& srcName, const CString& dstName) {
    CTestFieldInfo& field = AddField(table, srcName);
    field.SetName(dstName);
    return field;
}

inline void AddSource(CTLQueryInfo& query, const CString& srcName) {
    query.Sources.SetAt(srcName, srcName);
}

inline void AddFieldRef(CTLQueryInfo& query, const CString& table, const CString& field) {
    CString key;
    key.Format(u"%d", query.FieldRefs.GetCount() + 1);
    query.FieldRefs.SetAt(key, std::make_unique<CFieldObject>(table, field));
}

inline CTLAliasInfo& AddAlias(CTLQueryInfo& query, const CString& alias, const CString& column,
                              const CString& dstName = CString()) {
    auto info = std::make_unique<CTLAliasInfo>();
    info->SetSrcName(alias);
    info->SetName(dstName.IsEmpty() ? alias : dstName);
    info->SetColumnName(column);
    CTLAliasInfo& ref = *info;
    query.Aliases.SetAt(alias, std::move(info));
    return ref;
}

inline std::unique_ptr<SelectItemField> MakeField(const CString& table, const CString& field,
                                                  const CString& alias = CString()) {
    auto item = std::make_unique<SelectItemField>();
    item->SetSrcTable(table);
    item->SetSrcField(field);
    item->SetAlias(alias);
    return item;
}

inline SelectItemField& AddFieldItem(SelectItemList& list, const CString& table, const CString& field,
                                     const CString& alias = CString()) {
    list.push_back(MakeField(table, field, alias));
    return static_cast<SelectItemField&>(*list.back());
}

inline std::unique_ptr<SelectItem> MakeItem(const CString& text, int kind = 0,
                                            const CString& name = CString()) {
    auto item = std::make_unique<SelectItem>();
    item->Text = text;
    item->Kind = kind;
    item->Name = name;
    return item;
}

// The stored validation code, not the query's computed dependency check.
inline int StoredCorrect(CTLObjectInfo& object) {
    return object.CTLObjectInfo::GetCorrect();
}

} // namespace queryfixture
