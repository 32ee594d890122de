// CTLMSSQLRecordset bulk writes: the pending rows written as one batch, all
// or none, in JSON, literal or parameter statements, and a refused batch
// written again row by row so that its good rows stay and each refused row is
// named with its place and key (see the bulk contract in CTLMSSQLRecordset.h).
#include "CTLMSSQLRecordset.h"

#include "MSSQLStringTable.h"

#include <algorithm>

namespace {

// The server's limits on one statement: 2100 parameters, of which
// sp_executesql takes two, and 1000 rows of a VALUES list.
constexpr int kMaxParameters = 2098;
constexpr int kMaxRowsPerInsert = 1000;
// Bulk rows in one JSON text: one statement for every batch the engine
// sends (100 rows), and a bound on the text's size for larger lists.
constexpr int kJsonRowsPerStatement = 10000;
// Text of one literal VALUES statement, in UTF-16 units: well inside the
// server's batch limit (65,536 network packets) and the client's memory.
constexpr size_t kLiteralStatementChars = 4 * 1024 * 1024;

} // namespace

int CTLMSSQLRecordset::RowsPerStatement(int columns) {
    return std::max(1, std::min(kMaxRowsPerInsert, kMaxParameters / std::max(1, columns)));
}
void CTLMSSQLRecordset::WriteBulk() {
    const RowList rows = GetRowStrings();
    std::vector<bool> given = BulkGiven;
    if (std::find(given.begin(), given.end(), true) == given.end()) {
        // Rows handed over without values given through the recordset: every
        // column the server does not number or fill.
        for (size_t i = 0; i < Columns.size(); ++i)
            given[i] = !Columns[i].Identity;
    }
    const std::vector<int> columns = InsertColumns(given);
    bool identity = false;
    bool json = !columns.empty();
    CString names;
    for (int position : columns) {
        identity = identity || Columns[position].Identity;
        json = json && !mssql::JsonColumnType(Columns[position]).IsEmpty();
        if (!names.IsEmpty()) names += u", ";
        names += mssql::QuoteName(Columns[position].Name);
    }
    const CString insert = u"INSERT INTO " + Qualified + u" (" + names + u") ";
    auto handBack = [this] {
        // The rows are the caller's and are freed after this call.
        CTLRecordset::SetRowStrings({});
        std::fill(BulkGiven.begin(), BulkGiven.end(), false);
    };
    try {
        json = json && Connection->ReadsJsonRows();
        Results.push_back(
            SendBulk(rows, columns, insert, json, identity, BuildBulk(rows, columns, insert, json)));
    } catch (const CTLMSSQLException&) {
        handBack();
        throw;
    }
    handBack();
}

int CTLMSSQLRecordset::TakeBatchResults(std::vector<BatchResult>& results) {
    for (BatchResult& result : Results)
        results.push_back(std::move(result));
    Results.clear();
    return 1;
}

std::vector<CTLMSSQLRecordset::BulkStatement> CTLMSSQLRecordset::BuildBulk(const RowList& rows,
                                                                           const std::vector<int>& columns,
                                                                           const CString& insert,
                                                                           bool json) const {
    const CString& table = Table->GetTableName();
    using Statement = BulkStatement;
    std::vector<Statement> statements;

    // One JSON text per statement where the database reads JSON: the
    // statement text is the same for every batch, so the server plans it
    // once, and reads each value once, typed (the fastest form measured).
    // Else literal VALUES lists where the connection writes them (the
    // default): each value spelled from the checked parameter it would
    // otherwise be bound as (ValueLiteralSql), within 1000 rows and
    // kLiteralStatementChars of text a statement; a row whose text alone
    // passes that bound sends the flush as parameters. Else VALUES lists of
    // parameters within the server's limits of rows and parameters (each
    // value a parameter of its own, the slowest form measured).
    bool literals = !json && !columns.empty() && Connection->WritesBulkLiterals();
    std::u16string row;
    auto literalRow = [&](size_t r) {
        row.clear();
        row += u'(';
        for (size_t c = 0; c < columns.size(); ++c) {
            const mssql::ColumnFacts& column = Columns[columns[c]];
            if (c) row += u", ";
            row += mssql::ValueLiteralSql(column, mssql::ParameterOf(column, rows[r][columns[c]], table))
                       .GetString();
        }
        row += u')';
    };
    bool unpaired = false; // a JSON text met a value it cannot carry exactly
    CString jsonSelect, tuple;
    auto shape = [&] {
        jsonSelect.Empty();
        tuple.Empty();
        if (!literals && json) {
            CString list, with;
            for (size_t c = 0; c < columns.size(); ++c) {
                CString name, path;
                name.Format(u"[c%d]", static_cast<int>(c));
                path.Format(u" '$[%d]'", static_cast<int>(c));
                list += (c ? u", " : u"") + name;
                with += (c ? u", " : u"") + name + u" " + mssql::JsonColumnType(Columns[columns[c]]) + path;
            }
            jsonSelect =
                u"SELECT " + list + u" FROM OPENJSON(CONVERT(NVARCHAR(MAX), ?)) WITH (" + with + u")";
        } else if (!literals) {
            for (int position : columns) {
                tuple += tuple.IsEmpty() ? u"(" : u", ";
                tuple += mssql::ValueParameterSql(Columns[position]);
            }
            tuple += u")";
        }
    };
    // Rows [start, end) as one statement of the parameter forms, or, for
    // one row, of the literal form.
    auto build = [&](size_t start, size_t end) {
        Statement statement;
        statement.Rows = end - start;
        if (literals) {
            literalRow(start);
            statement.Dml = insert + u"VALUES " + CString(row);
        } else if (json) {
            std::u16string text = u"[";
            for (size_t r = start; r < end; ++r) {
                text += r > start ? u",[" : u"[";
                for (size_t c = 0; c < columns.size(); ++c) {
                    if (c) text += u',';
                    if (!mssql::AppendJson(
                            text, mssql::ParameterOf(Columns[columns[c]], rows[r][columns[c]], table).Text))
                        unpaired = true;
                }
                text += u']';
            }
            text += u']';
            statement.Parameters.resize(1);
            statement.Parameters[0].Text = CString(std::move(text));
            statement.Dml = insert + jsonSelect;
        } else {
            CString values;
            statement.Parameters.reserve((end - start) * columns.size());
            for (size_t r = start; r < end; ++r) {
                if (r > start) values += u", ";
                values += tuple;
                for (int position : columns)
                    statement.Parameters.push_back(
                        mssql::ParameterOf(Columns[position], rows[r][position], table));
            }
            statement.Dml = insert + u"VALUES " + values;
        }
        return statement;
    };
    // A JSON text that cannot carry a value exactly gives way to the other
    // forms for the whole flush.
    for (;;) {
        statements.clear();
        if (literals) {
            std::u16string values;
            size_t inStatement = 0;
            auto close = [&] {
                if (!inStatement) return;
                statements.push_back({insert + u"VALUES " + CString(std::move(values)), {}, inStatement});
                values.clear();
                inStatement = 0;
            };
            for (size_t r = 0; r < rows.size() && literals; ++r) {
                literalRow(r);
                if (row.size() > kLiteralStatementChars) {
                    literals = false;
                    break;
                }
                if (inStatement == static_cast<size_t>(kMaxRowsPerInsert) ||
                    values.size() + row.size() > kLiteralStatementChars)
                    close();
                values += inStatement ? u", " : u"";
                values += row;
                ++inStatement;
            }
            if (literals)
                close();
            else
                statements.clear();
        }

        if (!literals) {
            shape();
            const size_t perStatement =
                json ? static_cast<size_t>(kJsonRowsPerStatement)
                     : static_cast<size_t>(RowsPerStatement(static_cast<int>(columns.size())));
            for (size_t start = 0; start < rows.size(); start += perStatement)
                statements.push_back(build(start, std::min(rows.size(), start + perStatement)));
        }

        if (!(json && unpaired)) break;
        json = false;
        unpaired = false;
        literals = !columns.empty() && Connection->WritesBulkLiterals();
    }
    return statements;
}

BatchResult CTLMSSQLRecordset::SendBulk(const RowList& rows, const std::vector<int>& columns,
                                        const CString& insert, bool json, bool identity,
                                        const std::vector<BulkStatement>& statements) {
    const CString& table = Table->GetTableName();
    auto rollBack = [this] {
        try {
            Connection->RunBulk(u"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
        } catch (const CTLMSSQLException&) {
        }
    };
    BatchResult result;
    result.rows = static_cast<int>(rows.size());
    const bool several = statements.size() > 1;
    try {
        if (several) Connection->RunBulk(u"BEGIN TRANSACTION");
        for (const BulkStatement& statement : statements) {
            const std::int64_t counted = RunCounted(statement.Dml, statement.Parameters, identity);
            if (counted != static_cast<std::int64_t>(statement.Rows)) {
                CString detail;
                detail.Format(u"batch of %d rows, %lld written", static_cast<int>(statement.Rows),
                              static_cast<long long>(counted));
                Fail(MSSQL_ERR_ROW_MISSING, detail);
            }
        }
        if (several) Connection->RunBulk(u"COMMIT TRANSACTION");
        return result;
    } catch (CTLMSSQLException& error) {
        if (several) rollBack();
        if (error.GetErrNumber() == MSSQL_ERR_ROW_MISSING || error.IsConnectionLost()) throw;
    }

    // The server refused the batch, and none of it stays. Its rows are sent
    // again one at a time, in order, in one transaction: a row the server
    // refuses alone is left out and named with its place and key, and the
    // others are committed together, so no row is written twice, and a
    // failure of the connection meanwhile loses the whole batch (its result
    // is then the failure). Where a refusal ends the transaction on the
    // server, the rows taken in it are gone, and they are sent again.
    auto keyOf = [&](size_t r) {
        CString key;
        for (int position : WriteKey) {
            if (std::find(columns.begin(), columns.end(), position) == columns.end())
                return CString(); // numbered by the server: not known yet
            CTLVariant& value = rows[r][position];
            CString text;
            if (value.IsNull()) {
                text = u"NULL";
            } else if (Columns[position].Group == DATATYPE_BINARY) {
                int length = 0;
                const unsigned char* bytes = value.GetData(length);
                text = mssql::HexText(std::vector<unsigned char>(bytes, bytes + length));
            } else {
                text = value.GetWideText();
            }
            key += (key.IsEmpty() ? u"" : u", ") + (u"[" + Columns[position].Name + u" = " + text + u"]");
        }
        return key;
    };
    auto inTransaction = [this] {
        mssql::OdbcResult count = Connection->RunBulk(u"SELECT @@TRANCOUNT");
        return !count.Rows.empty() && !count.Rows[0].empty() && count.Rows[0][0] && *count.Rows[0][0] != u"0";
    };
    std::vector<bool> refused(rows.size(), false);
    try {
        for (bool again = true; again;) {
            again = false;
            Connection->RunBulk(u"BEGIN TRANSACTION");
            for (size_t r = 0; r < rows.size(); ++r) {
                if (refused[r]) continue;
                const std::vector<BulkStatement> alone = BuildBulk({rows[r]}, columns, insert, json);
                try {
                    if (alone.size() != 1 || RunCounted(alone[0].Dml, alone[0].Parameters, identity) != 1)
                        Fail(MSSQL_ERR_ROW_MISSING, u"batch row written alone");
                } catch (CTLMSSQLException& rowError) {
                    if (rowError.GetErrNumber() == MSSQL_ERR_ROW_MISSING || rowError.IsConnectionLost())
                        throw;
                    refused[r] = true;
                    CString detail;
                    detail.Format(u"(table \"%s\", row %d of %d in the batch", table, static_cast<int>(r + 1),
                                  static_cast<int>(rows.size()));
                    const CString key = keyOf(r);
                    if (!key.IsEmpty()) detail += u", key " + key;
                    detail += u")";
                    CTLMSSQLException named(rowError.GetErrNumber(), detail, rowError.GetDiagnostics());
                    result.refused.push_back({static_cast<int>(r), named.GetErrMessage()});
                    if (!inTransaction()) {
                        again = true;
                        break;
                    }
                }
            }
        }
        Connection->RunBulk(u"COMMIT TRANSACTION");
    } catch (const CTLMSSQLException&) {
        rollBack();
        throw;
    }
    std::sort(result.refused.begin(), result.refused.end(),
              [](const RefusedRow& a, const RefusedRow& b) { return a.row < b.row; });
    return result;
}
