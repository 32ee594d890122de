// TestEngine: a small made-up database engine for the model tests: concrete
// subclasses of every abstract model class and a class factory that creates
// them, so the model's rules can be exercised without any real driver.
//
// Relies only on the model library. The engine kind DB_TEST is no real
// engine. The factory can be told to refuse single kinds of objects, to show
// what readers do with sections they cannot serve. Everything lives in the
// header so each test file can use it directly.
#pragma once

#include "CTLClassFactory.h"
#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTLFieldInfo.h"
#include "CTLFilterInfo.h"
#include "CTLForeignKeyInfo.h"
#include "CTLIndexInfo.h"
#include "CTLQueryInfo.h"
#include "CTLTableInfo.h"
#include "CTLVariant.h"

#include <initializer_list>
#include <memory>
#include <set>
#include <string>

namespace testengine {

// DB_TEST is made by casting 77 into DBTypes. Every test class returns it from GetDBType, and the
// factory's Serves compares against it, so any other DBTypes value gets nothing from the factory.
inline constexpr DBTypes DB_TEST = static_cast<DBTypes>(77);

// Connection info for DB_TEST. The short name is DatabaseName itself, and the connection text
// prefixes it with "test:", so DatabaseName "shop" gives "test:shop". IsFileWriter always answers
// 0.
class CTestConnectionInfo : public CTLDatabaseConnectionInfo {
public:
    CTestConnectionInfo() = default;
    CTestConnectionInfo(const CTestConnectionInfo&) = default;
    DBTypes GetDBType() const override { return DB_TEST; }
    int IsFileWriter() const override { return 0; }
    CString GetDatabaseNameShort() const override { return DatabaseName; }
    CString GetDatabaseConnectionInfo() const override { return u"test:" + DatabaseName; }
    // Returns a new heap object built by the defaulted copy constructor; the caller owns it and
    // must delete it.
    CTestConnectionInfo* Clone() const override { return new CTestConnectionInfo(*this); }
};

// A field whose engine view is held in plain members; none of them is saved.
class CTestFieldInfo : public CTLFieldInfo {
public:
    CTestFieldInfo() = default;
    // Copies the base part and then the engine members named in this list one by one. A member
    // added to the class is carried into Clone only if it is added to this list too.
    CTestFieldInfo(const CTestFieldInfo& other)
        : CTLFieldInfo(other), SQLType(other.SQLType), SQLLength(other.SQLLength), SQLScale(other.SQLScale),
          Nullable(other.Nullable), IsUnsigned(other.IsUnsigned), AutoIncrement(other.AutoIncrement),
          Collation(other.Collation), Default(other.Default) {}

    DBTypes GetDBType() const override { return DB_TEST; }
    // The int argument is ignored; the whole field is always copied.
    CTestFieldInfo* Clone(int) const override { return new CTestFieldInfo(*this); }
    // Two fields are equal when their names compare equal with CString's ==. Types, lengths,
    // defaults and nullability do not count. The index field below compares names with
    // CompareNoCase instead.
    bool operator==(CTLObjectInfo& other) override { return GetName() == other.GetName(); }
    bool operator!=(CTLObjectInfo& other) override { return !(*this == other); }

    // A length counts as present once SQLLength is 0 or more; the default -1 means no length.
    // NeedLength and HaveScale answer 0 whatever the members hold, so SQLScale is stored but never
    // reported as present.
    int HaveLength() override { return SQLLength >= 0; }
    int NeedLength() override { return 0; }
    int HaveScale() override { return 0; }
    int HaveDefault() override { return 1; }
    // Builds the type text from SQLType plus the length in parentheses when there is one. SQLType
    // "VARCHAR" with SQLLength 20 gives "VARCHAR(20)"; with SQLLength -1 it gives "VARCHAR". The
    // scale never appears.
    CString GetSQLTypeString() override {
        CString text = SQLType;
        if (SQLLength >= 0) text.AppendFormat(u"(%d)", SQLLength);
        return text;
    }
    CString GetSrcTypeString() override { return SrcTypeString; }
    void SetSrcTypeString(const CString& type) override { SrcTypeString = type; }
    // Every test field reports DATATYPE_STRING, whatever SQLType says.
    DataTypes GetDataType() override { return DATATYPE_STRING; }
    CString GetSQLType() override { return SQLType; }
    int GetSQLLength() override { return SQLLength; }
    int GetSQLScale() override { return SQLScale; }
    // Returns the address of the member Default, or nullptr while it is NULL. The pointer stays
    // usable only while this field lives and Default is not reassigned.
    CTLVariant* GetDefault() override { return Default.IsNull() ? nullptr : &Default; }
    int GetNULLable() override { return Nullable; }
    int GetUnsigned() override { return IsUnsigned; }
    int GetAutoIncrement() override { return AutoIncrement; }
    CString GetCollation() override { return Collation; }
    void SetSQLType(const CString& type) override { SQLType = type; }
    void SetSQLLength(int length) override { SQLLength = length; }
    void SetSQLScale(int scale) override { SQLScale = scale; }
    // The second argument is ignored. The text is stored through SetText with type 2, replacing
    // whatever Default held.
    void SetDefault(const CString& value, const CString&) override { Default.SetText(value.GetString(), 2); }
    // A null pointer resets Default to a NULL value. Otherwise the conditional yields a temporary
    // copy-constructed from *value, so what arrives is what CTLVariant's copy constructor keeps;
    // the Variant tests show that copy drops the binary payload.
    void SetDefault(CTLVariant* value, const CString&) override { Default = value ? *value : CTLVariant(); }
    void SetNULLable(int nullable) override { Nullable = nullable; }
    void SetUnsigned(int isUnsigned) override { IsUnsigned = isUnsigned; }
    void SetAutoIncrement(int autoIncrement) override { AutoIncrement = autoIncrement; }

    // Public so the builders and tests can set them directly; AddField writes Nullable this way.
    CString SQLType;
    // -1 means no length, which HaveLength and GetSQLTypeString both rely on.
    int SQLLength = -1;
    int SQLScale = 0;
    // Fields start as nullable (1) unless AddField's nullable argument or SetNULLable says
    // otherwise.
    int Nullable = 1;
    int IsUnsigned = 0;
    int AutoIncrement = 0;
    CString Collation;
    CString SrcTypeString;
    CTLVariant Default;
};

// Index column entry with the base constructors. Two entries are equal when their names match
// without regard to case.
class CTestIndexFieldInfo : public CTLIndexFieldInfo {
public:
    using CTLIndexFieldInfo::CTLIndexFieldInfo;
    CTestIndexFieldInfo* Clone() const override { return new CTestIndexFieldInfo(*this); }
    DBTypes GetDBType() const override { return DB_TEST; }
    bool operator==(const CTLIndexFieldInfo& other) const override {
        return GetName().CompareNoCase(other.GetName()) == 0;
    }
    bool operator!=(const CTLIndexFieldInfo& other) const override { return !(*this == other); }
};

// Index whose flags live in plain ints. The copy constructor copies the base part and the four
// flags.
class CTestIndexInfo : public CTLIndexInfo {
public:
    CTestIndexInfo() = default;
    CTestIndexInfo(const CTestIndexInfo& other)
        : CTLIndexInfo(other), PrimaryKey(other.PrimaryKey), Unique(other.Unique), Filtered(other.Filtered),
          ForeignKey(other.ForeignKey) {}
    DBTypes GetDBType() const override { return DB_TEST; }
    // The int argument is ignored.
    CTestIndexInfo* Clone(int) const override { return new CTestIndexInfo(*this); }
    int GetPrimaryKey() override { return PrimaryKey; }
    int GetUnique() override { return Unique; }
    void SetPrimaryKey(int value) override { PrimaryKey = value; }
    void SetUnique(int value) override { Unique = value; }
    // Filtered and ForeignKey have getters but no setters; only direct assignment to the members
    // changes them.
    int GetFiltered() override { return Filtered; }
    int GetForeignKey() const override { return ForeignKey; }

    // Appends a column entry naming a field.
    void AddColumn(const CString& fieldName) {
        // Only FieldName is set. Fields takes ownership, and columns keep the order of the calls.
        auto entry = std::make_unique<CTestIndexFieldInfo>();
        entry->FieldName = fieldName;
        Fields.push_back(std::move(entry));
    }

    int PrimaryKey = 0;
    int Unique = 0;
    int Filtered = 0;
    int ForeignKey = 0;
};

class CTestForeignKeyFieldInfo : public CTLForeignKeyFieldInfo {
public:
    using CTLForeignKeyFieldInfo::CTLForeignKeyFieldInfo;
    CTestForeignKeyFieldInfo* Clone() const override { return new CTestForeignKeyFieldInfo(*this); }
    DBTypes GetDBType() const override { return DB_TEST; }
};

// Foreign key whose update and delete actions start as FOREIGN_NONE. They are copied along with
// the base part by Clone.
class CTestForeignKeyInfo : public CTLForeignKeyInfo {
public:
    CTestForeignKeyInfo() = default;
    CTestForeignKeyInfo(const CTestForeignKeyInfo& other)
        : CTLForeignKeyInfo(other), ActionUpdate(other.ActionUpdate), ActionDelete(other.ActionDelete) {}
    DBTypes GetDBType() const override { return DB_TEST; }
    CTestForeignKeyInfo* Clone(int) const override { return new CTestForeignKeyInfo(*this); }
    ForeignActions GetActionUpdate() override { return ActionUpdate; }
    ForeignActions GetActionDelete() override { return ActionDelete; }
    void SetActionUpdate(ForeignActions action) override { ActionUpdate = action; }
    void SetActionDelete(ForeignActions action) override { ActionDelete = action; }

    // Appends a column pair naming a field of each table.
    void AddPair(const CString& fieldName, const CString& refFieldName) {
        // One entry per call: FieldName names the column in this table, RefFieldName the column in
        // the referenced table.
        auto entry = std::make_unique<CTestForeignKeyFieldInfo>();
        entry->FieldName = fieldName;
        entry->RefFieldName = refFieldName;
        Fields.push_back(std::move(entry));
    }

    ForeignActions ActionUpdate = FOREIGN_NONE;
    ForeignActions ActionDelete = FOREIGN_NONE;
};

// Filter condition on one column. It inherits the base constructors and renders itself as SQL-like
// text.
class CTestFilterItemInfo : public CTLFilterItemInfo {
public:
    using CTLFilterItemInfo::CTLFilterItemInfo;
    CTestFilterItemInfo(const CTestFilterItemInfo&) = default;
    CString BuildQuery() const override {
        // Indexed by Condition; a Condition outside 0 to 5 falls back to "=". For example,
        // Condition 4 picks ">".
        static const char16_t* const ops[] = {u"=", u"<>", u"<", u"<=", u">", u">="};
        // Works on a local copy so this const method reads its own value; reading a value's text
        // can change its cached conversion.
        CTLVariant value = Value;
        // A NULL value gives "IS NULL" only for FILTER_EQUAL; every other condition gives "IS NOT
        // NULL". FieldID "age" with Condition FILTER_EQUAL yields "age IS NULL".
        if (value.IsNull()) return FieldID + (Condition == FILTER_EQUAL ? u" IS NULL" : u" IS NOT NULL");
        const int op = Condition >= 0 && Condition <= 5 ? Condition : 0;
        // The value's text always goes inside single quotes, numbers included. FieldID "age",
        // Condition 4 and value "30" give "age > '30'".
        return FieldID + u" " + ops[op] + u" '" + CString(value.GetWideText()) + u"'";
    }
    CTestFilterItemInfo* Clone() const override { return new CTestFilterItemInfo(*this); }
};

class CTestFilterInfo : public CTLFilterInfo {
public:
    CTestFilterInfo() = default;
    CTestFilterInfo(const CTestFilterInfo&) = default;
    DBTypes GetDBType() const override { return DB_TEST; }
    // Joins the items in order, placing each item's own ConditionAdd before it, so the first
    // item's ConditionAdd is never used. FILTER_AND gives " AND " and any other value " OR ".
    // Items a=1 (AND) then b=2 (OR) give "a = '1' OR b = '2'". No items give an empty text.
    CString BuildQuery() const override {
        CString text;
        for (const auto& item : Items) {
            if (!text.IsEmpty()) text += item->GetConditionAdd() == FILTER_AND ? u" AND " : u" OR ";
            text += item->BuildQuery();
        }
        return text;
    }
    CTestFilterInfo* Clone() const override { return new CTestFilterInfo(*this); }

    // Appends a condition on a column.
    CTestFilterItemInfo& AddCondition(const CString& column, int condition, const CTLVariant* value,
                                      int conditionAdd = FILTER_AND) {
        // The reference returned stays valid while the item is in Items. The unique_ptr keeps the
        // object in place even when the vector grows.
        auto item = std::make_unique<CTestFilterItemInfo>(column, condition, value, conditionAdd);
        CTestFilterItemInfo& ref = *item;
        Items.push_back(std::move(item));
        return ref;
    }
};

class CTestTableInfo : public CTLTableInfo {
public:
    CTestTableInfo() = default;
    // Forwards selectedOnly to the base copy constructor, which decides what is copied; Clone
    // passes its argument through.
    CTestTableInfo(const CTestTableInfo& other, int selectedOnly) : CTLTableInfo(other, selectedOnly) {}
    DBTypes GetDBType() const override { return DB_TEST; }
    CTestTableInfo* Clone(int selectedOnly) const override { return new CTestTableInfo(*this, selectedOnly); }
};

class CTestDatabaseInfo : public CTLDatabaseInfo {
public:
    CTestDatabaseInfo() = default;
    // Same pattern as the table: selectedOnly goes straight to the base copy constructor.
    CTestDatabaseInfo(const CTestDatabaseInfo& other, int selectedOnly)
        : CTLDatabaseInfo(other, selectedOnly) {}
    DBTypes GetDBType() const override { return DB_TEST; }
    CTestDatabaseInfo* Clone(int selectedOnly) const override {
        return new CTestDatabaseInfo(*this, selectedOnly);
    }
};

// ---- the test query class (kept by whoever works on the query description)
class CTestQueryInfo : public CTLQueryInfo {
public:
    CTestQueryInfo() = default;
    // Same forwarding of selectedOnly as the table and database classes.
    CTestQueryInfo(const CTestQueryInfo& other, int selectedOnly) : CTLQueryInfo(other, selectedOnly) {}
    DBTypes GetDBType() const override { return DB_TEST; }
    CTestQueryInfo* Clone(int selectedOnly) const override { return new CTestQueryInfo(*this, selectedOnly); }
};
// ---- end of the test query class

// Creates the test engine's objects for DB_TEST and nothing for any other
// kind; single kinds of objects can be refused.
class CTestClassFactory : public CTLClassFactory {
public:
    // Kinds of objects it refuses, by the name after "Create" ("FieldInfo").
    std::set<std::string> Refused;

    // Each Create method returns a new object owned by the caller, or nullptr when Serves says no.
    CTLDatabaseConnectionInfo* CreateDatabaseConnectionInfo(DBTypes type) override {
        return Serves(type, "DatabaseConnectionInfo") ? new CTestConnectionInfo : nullptr;
    }
    CTLDatabaseInfo* CreateDatabaseInfo(DBTypes type) override {
        return Serves(type, "DatabaseInfo") ? new CTestDatabaseInfo : nullptr;
    }
    CTLTableInfo* CreateTableInfo(DBTypes type) override {
        return Serves(type, "TableInfo") ? new CTestTableInfo : nullptr;
    }
    CTLQueryInfo* CreateQueryInfo(DBTypes type) override {
        return Serves(type, "QueryInfo") ? new CTestQueryInfo : nullptr;
    }
    CTLFieldInfo* CreateFieldInfo(DBTypes type) override {
        return Serves(type, "FieldInfo") ? new CTestFieldInfo : nullptr;
    }
    CTLIndexInfo* CreateIndexInfo(DBTypes type) override {
        return Serves(type, "IndexInfo") ? new CTestIndexInfo : nullptr;
    }
    CTLForeignKeyInfo* CreateForeignKeyInfo(DBTypes type) override {
        return Serves(type, "ForeignKeyInfo") ? new CTestForeignKeyInfo : nullptr;
    }
    CTLFilterInfo* CreateFilterInfo(DBTypes type) override {
        return Serves(type, "FilterInfo") ? new CTestFilterInfo : nullptr;
    }
    CTLFilterItemInfo* CreateFilterItemInfo(DBTypes type) override {
        return Serves(type, "FilterItemInfo") ? new CTestFilterItemInfo : nullptr;
    }

private:
    // Serves only DB_TEST, and only kinds not named in Refused. With Refused holding "IndexInfo",
    // CreateIndexInfo(DB_TEST) returns nullptr while the other Create methods still work. Names
    // must match exactly, so "Field" refuses nothing.
    bool Serves(DBTypes type, const char* kind) const { return type == DB_TEST && !Refused.count(kind); }
};

// Builders: each appends a new object named name (source and destination
// name alike) to its container and returns it.
inline CTestTableInfo& AddTable(CTLDatabaseInfo& db, const CString& name) {
    // Source and destination names are set to the same text, as the note above the builders says.
    auto table = std::make_unique<CTestTableInfo>();
    table->SetName(name);
    table->SetSrcName(name);
    // The reference is taken before the move, since the unique_ptr is empty afterwards. It stays
    // valid because the database then owns the same object.
    CTestTableInfo& ref = *table;
    db.AddTable(std::move(table));
    return ref;
}

// nullable defaults to 1, matching CTestFieldInfo's own default.
inline CTestFieldInfo& AddField(CTLTableInfo& table, const CString& name, int nullable = 1) {
    auto field = std::make_unique<CTestFieldInfo>();
    field->SetName(name);
    field->SetSrcName(name);
    field->Nullable = nullable;
    CTestFieldInfo& ref = *field;
    table.AddField(std::move(field));
    return ref;
}

// Columns are added in list order. The primaryKey and unique flags are written straight into the
// members.
inline CTestIndexInfo& AddIndex(CTLTableInfo& table, const CString& name,
                                std::initializer_list<CString> columns, int primaryKey = 0, int unique = 0) {
    auto index = std::make_unique<CTestIndexInfo>();
    index->SetName(name);
    index->SetSrcName(name);
    index->PrimaryKey = primaryKey;
    index->Unique = unique;
    for (const CString& column : columns)
        index->AddColumn(column);
    CTestIndexInfo& ref = *index;
    table.AddIndex(std::move(index));
    return ref;
}

// The key refers to refTable by name and is linked, so RefTableID is set.
inline CTestForeignKeyInfo& AddForeignKey(CTLTableInfo& table, const CString& name, const CString& refTable,
                                          const CString& column = u"id", const CString& refColumn = u"id") {
    // column and refColumn both default to "id", so AddForeignKey(t, "fk", "parent") pairs t.id
    // with parent.id.
    auto key = std::make_unique<CTestForeignKeyInfo>();
    key->SetName(name);
    key->SetSrcName(name);
    key->SetRefTableName(refTable);
    key->AddPair(column, refColumn);
    CTestForeignKeyInfo& ref = *key;
    table.AddForeignKey(std::move(key));
    // LinkFields runs through the saved reference, after the table has taken ownership of the key.
    ref.LinkFields();
    return ref;
}

} // namespace testengine
