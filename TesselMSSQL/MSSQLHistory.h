// MSSQLHistory: the history side of the SQL Server drivers: the key
// fragment of a row, the value texts the history triggers compute for
// each key type, the history table's key length, and the texts of the
// triggers a_i_, a_u_ and a_d_ that record a table's changes in its
// schema's history_store.
//
// Relies on the model's descriptions, MSSQLDdl's quoting and the session
// mark of HistoryMarker.h. Guarantees: KeyFragment writes fragments for
// values through the model's writer (KeyFragment.h), which the engine uses
// too, and for T-SQL column expressions (the triggers) with the same
// escapes, so both write the same text for the same key; a trigger is
// only built for a key whose every column has an exact text and whose
// longest fragment fits the history table's key column (otherwise the
// driver's exception names the column, rather than a trigger that would
// fail a user's INSERT). No state; any thread.
#pragma once

#include "CTLDatabaseConnection.h"
#include "CTLFieldInfo.h"
#include "CTLMSSQLException.h"
#include "CTLTableInfo.h"
#include "KeyFragment.h"

#include <optional>
#include <vector>

namespace mssql {

using ::kHistoryTableName;
inline constexpr char16_t kHistoryTimeMark[] = u"timemark";
inline constexpr char16_t kHistoryTableNameColumn[] = u"table_name";
inline constexpr char16_t kHistoryKeySource[] = u"pk_date_src";
inline constexpr char16_t kHistoryKeyDestination[] = u"pk_date_dest";
inline constexpr char16_t kHistoryRecordState[] = u"record_state";

enum class FragmentForm {
    Text, // values: the fragment itself; std::nullopt (NULL) writes an empty element
    Sql,  // T-SQL expressions of the value texts: an expression computing the fragment
};

// "<name>value</name>" for each key column in key order, without
// separators; names as they are, values escaped. The Text form is the
// model's one writer (tl::WriteKeyFragment); the Sql form computes the
// same text in T-SQL, each value an expression of the column's text with
// the same escapes (tl::kFragmentEscapes) and NULL giving empty.
CString KeyFragment(const std::vector<CString>& names, const std::vector<std::optional<CString>>& values,
                    FragmentForm form = FragmentForm::Text);

// The T-SQL expression of a key column's value text, as the recordset
// writes that value: integers and BIT in decimal, DECIMAL with its scale's
// digits, MONEY with four decimals, text as stored, a GUID as 36 upper-case
// characters, dates "YYYY-MM-DD HH:MM:SS" (a DATE at 00:00:00; TIME
// "HH:MM:SS") with a fraction only when not zero, trailing zeros cut.
// maxChars receives the longest text before escaping; escapable tells
// whether the text may hold a character that escaping lengthens. Types
// without one exact text (FLOAT, REAL, DATETIMEOFFSET, binary, large
// objects) are refused naming table and column.
CString KeyValueSql(CTLFieldInfo& field, const CString& columnReference, const CString& table, int& maxChars,
                    bool& escapable);

// The length (characters) of the history table's key columns: the key
// (table_name NVARCHAR(128), pk_date_dest) must stay within the server's
// index key limit: 900 bytes, 1700 for a nonclustered index from SQL
// Server 2016 (major version 13) and on Azure SQL.
int HistoryKeyLength(int majorVersion, bool azure);

enum class TriggerKind { Insert, Update, Delete };

// The key the triggers record: the primary key, else the first unique
// index; its fields in key order. Refused (naming the table) when there is
// none.
std::vector<CTLFieldInfo*> HistoryKeyFields(CTLTableInfo& table);

// The CREATE (replace: ALTER) TRIGGER statement; keyLength is the history
// table's key column length. Refused naming table and column for a key
// without exact text or whose fragment may exceed keyLength.
CString TriggerStatement(TriggerKind kind, bool replace, const CString& schema, CTLTableInfo& table,
                         const CString& triggerName, int keyLength);

} // namespace mssql
