// AdoError: description texts of the facade's failure cases.
//
// Relies on: AdoError.h.
// Guarantees: one fixed text per case, filled with the caller's subject and
// detail; no secret (a password) is ever part of an argument.
#include "ado/AdoError.h"

namespace jet::ado {
namespace {

// Picks the fixed text for each case and splices in the subject `s` and the detail `d`. Some cases
// use neither argument (ObjectClosed, AlreadyOpen, NoCurrentRecord, RowDeleted), and many use only
// `s`. For example, MissingFile with `s` = "a.mdb" gives "The database file 'a.mdb' does not
// exist."
std::string describeError(ErrorCode code, const std::string& s, const std::string& d) {
    switch (code) {
    case ErrorCode::MissingFile:
        return "The database file '" + s + "' does not exist.";
    case ErrorCode::NotAccessFile:
        return "The file '" + s + "' is not an Access database (" + d + ").";
    case ErrorCode::WrongPassword:
        return "The database password is wrong or missing for '" + s + "'.";
    case ErrorCode::EncryptedFile:
        // The texts that end in the detail add no closing period, so the detail supplies its own
        // ending.
        return "The database '" + s + "' uses an encryption that cannot be opened: " + d;
    case ErrorCode::LockedFile:
        return "The database file '" + s + "' cannot be opened: it is locked or access is denied (" + d +
               ").";
    case ErrorCode::CorruptFile:
        return "The database '" + s + "' cannot be read: " + d;
    case ErrorCode::BadConnectionText:
        return "The connection text is not valid: " + s;
    case ErrorCode::UnknownProvider:
        return "The provider '" + s +
               "' is not served; use Microsoft.ACE.OLEDB.12.0 or Microsoft.Jet.OLEDB.4.0.";
    case ErrorCode::ObjectClosed:
        return "The operation is not allowed while the connection is closed.";
    case ErrorCode::AlreadyOpen:
        return "The connection is already open.";
    case ErrorCode::UnsupportedSql:
        return "The SQL statement is not supported: " + s;
    case ErrorCode::UnknownTable:
        return "There is no table named '" + s + "'.";
    case ErrorCode::LinkUnreachable:
        return "The linked table '" + s + "' cannot be read: " + d;
    case ErrorCode::NoCurrentRecord:
        return "There is no current record: the recordset is at its beginning or end.";
    case ErrorCode::FieldOutOfRange:
        // The subject is shown as given, without quotes, so the caller decides how a field index
        // or name appears.
        return "There is no field " + s + " in this recordset.";
    case ErrorCode::DuplicateKey:
        return "The change would create a duplicate value in the index, primary key or relationship '" + s +
               "'.";
    case ErrorCode::NotSupportedYet:
        // The subject opens the sentence, so it should be a capitalised phrase: "Writing
        // attachment and multi-value fields" gives "Writing attachment and multi-value fields is
        // not supported yet."
        return s + " is not supported yet.";
    case ErrorCode::InvalidValue:
        return "The value cannot be stored in the field '" + s + "': " + d;
    case ErrorCode::NotUpdatable:
        return "The recordset cannot be changed: " + s;
    case ErrorCode::IllegalOperation:
        // The subject is the operation and the detail is why it is refused now.
        return s + " is not allowed now: " + d;
    case ErrorCode::RowRefused:
        return "The row cannot be saved: " + s;
    case ErrorCode::IntegrityViolation:
        return "The row change breaks referential integrity: " + s;
    case ErrorCode::RowDeleted:
        return "The current row has been deleted.";
    case ErrorCode::WriteFailed:
        return "The database '" + s + "' cannot be written: " + d;
    case ErrorCode::CannotCreate:
        return "The database '" + s + "' cannot be created: " + d;
    case ErrorCode::InvalidColumn:
        return "The column '" + s + "' cannot be made: " + d;
    case ErrorCode::UnknownObject:
        // Here the subject is the kind of object and the detail is its name, so "index" and "PK"
        // give "There is no index named 'PK'."
        return "There is no " + s + " named '" + d + "'.";
    case ErrorCode::StructureRefused:
        return "The structure of table '" + s + "' cannot be changed: " + d;
    }
    // Reached only by a code value that names none of the cases; the subject alone then serves as
    // the text.
    return s;
}

} // namespace

// The description is built once, before the base class stores it, so what() returns it unchanged.
// The code is kept apart so callers can branch on the case without reading the text.
AdoError::AdoError(ErrorCode code, const std::string& subject, const std::string& detail)
    : std::runtime_error(describeError(code, subject, detail)), code_(code) {}

} // namespace jet::ado
