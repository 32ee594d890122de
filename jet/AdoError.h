// AdoError: the one failure type of the connection/recordset/catalog facade
// over our Access engine, with a code per case and a description text.
//
// Relies on: the standard library.
// Guarantees: every facade operation that fails throws AdoError; its what()
// is the description. The cases and their description texts (%s stands for
// the file, table, statement or operation concerned):
//
//   MissingFile         "The database file '%s' does not exist."
//   NotAccessFile       "The file '%s' is not an Access database (%s)."
//   WrongPassword       "The database password is wrong or missing for '%s'."
//   EncryptedFile       "The database '%s' is encrypted with a password; encrypted .accdb files cannot be
//   opened yet." LockedFile          "The database file '%s' cannot be opened: it is locked or access is
//   denied (%s)." CorruptFile         "The database '%s' cannot be read: %s"        (any other engine
//   failure) BadConnectionText   "The connection text is not valid: %s" UnknownProvider     "The provider
//   '%s' is not served; use Microsoft.ACE.OLEDB.12.0 or Microsoft.Jet.OLEDB.4.0." ObjectClosed        "The
//   operation is not allowed while the connection is closed." AlreadyOpen         "The connection is already
//   open." UnsupportedSql      "The SQL statement is not supported: %s" UnknownTable        "There is no
//   table named '%s'." LinkUnreachable     "The linked table '%s' cannot be read: %s" NoCurrentRecord "There
//   is no current record: the recordset is at its beginning or end." FieldOutOfRange     "There is no field
//   %s in this recordset." DuplicateKey        "The change would create a duplicate value in the index,
//   primary key or relationship '%s'." NotSupportedYet     "%s is not supported yet."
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
