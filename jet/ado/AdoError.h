// AdoError: the one failure type of the connection/recordset/catalog facade
// over our Access engine, with a code per case and a description text.
//
// Relies on: the standard library.
// Guarantees: every facade operation that fails throws AdoError; its what()
// is the description. The cases and their description texts (%1 stands for
// the file, table, field, statement or operation concerned, %2 for the
// detail):
//
// MissingFile       The database file '%1' does not exist.
// NotAccessFile     The file '%1' is not an Access database (%2).
// WrongPassword     The database password is wrong or missing for '%1'.
// EncryptedFile     The database '%1' uses an encryption that cannot be
//                   opened: %2
// LockedFile        The database file '%1' cannot be opened: it is locked
//                   or access is denied (%2).
// CorruptFile       The database '%1' cannot be read: %2
//                   (any other engine failure)
// BadConnectionText The connection text is not valid: %1
// UnknownProvider   The provider '%1' is not served; use
//                   Microsoft.ACE.OLEDB.12.0 or Microsoft.Jet.OLEDB.4.0.
// ObjectClosed      The operation is not allowed while the connection is
//                   closed.
// AlreadyOpen       The connection is already open.
// UnsupportedSql    The SQL statement is not supported: %1
// UnknownTable      There is no table named '%1'.
// LinkUnreachable   The linked table '%1' cannot be read: %2
// NoCurrentRecord   There is no current record: the recordset is at its
//                   beginning or end.
// FieldOutOfRange   There is no field %1 in this recordset.
// DuplicateKey      The change would create a duplicate value in the index,
//                   primary key or relationship '%1'.
// NotSupportedYet   %1 is not supported yet.
// InvalidValue      The value cannot be stored in the field '%1': %2
//                   (a value its column type cannot take)
// NotUpdatable      The recordset cannot be changed: %1
// IllegalOperation  %1 is not allowed now: %2
//                   (a call out of order, e.g. CancelUpdate with nothing
//                   to cancel)
// RowRefused        The row cannot be saved: %1
//                   (a row rule: Required, Allow Zero Length, a value too
//                   long or not of the column's type; the text names the
//                   table and column)
// IntegrityViolation The row change breaks referential integrity: %1
//                   (an enforced relationship: a row whose key matches no
//                   row of the referenced table, or a referenced row deleted
//                   or re-keyed where the relationship does not cascade; the
//                   text names the relationship and both tables; nothing of
//                   the change was written)
// RowDeleted        The current row has been deleted.
// WriteFailed       The database '%1' cannot be written: %2
//                   (the system refused a write or sync; the rows since the
//                   last commit are not in the file)
// CannotCreate      The database '%1' cannot be created: %2
//                   (an existing file, a name that is neither .mdb nor
//                   .accdb, a password for an .accdb, a write failure)
// InvalidColumn     The column '%1' cannot be made: %2
// UnknownObject     There is no %1 named '%2'.
//                   (an index, key or column of a table)
// StructureRefused  The structure of table '%1' cannot be changed: %2
//                   (a name in use, an index, key or column the table
//                   cannot take, rows already there that break a unique
//                   index or a key; nothing was changed)
#pragma once

#include <stdexcept>
#include <string>

namespace jet::ado {

enum class ErrorCode {
    MissingFile,
    NotAccessFile,
    WrongPassword,
    EncryptedFile,
    LockedFile,
    CorruptFile,
    BadConnectionText,
    UnknownProvider,
    ObjectClosed,
    AlreadyOpen,
    UnsupportedSql,
    UnknownTable,
    LinkUnreachable,
    NoCurrentRecord,
    FieldOutOfRange,
    DuplicateKey,
    NotSupportedYet,
    InvalidValue,
    NotUpdatable,
    IllegalOperation,
    RowRefused,
    IntegrityViolation,
    RowDeleted,
    WriteFailed,
    CannotCreate,
    InvalidColumn,
    UnknownObject,
    StructureRefused,
};

class AdoError : public std::runtime_error {
public:
    // The description is built from the case's text and its one or two
    // arguments (see the list above).
    AdoError(ErrorCode code, const std::string& subject, const std::string& detail = {});
    ErrorCode code() const { return code_; }
    const char* description() const { return what(); }

private:
    ErrorCode code_;
};

} // namespace jet::ado
