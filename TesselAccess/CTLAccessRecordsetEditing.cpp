// The Access driver's recordset (see CTLAccessRecordset.h): edits, new rows,
// deletes and saves, each recording the values the change scripts are
// written from.
#include "CTLAccessRecordset.h"

#include "AccessCatalog.h"
#include "CTLAccessDatabaseConnection.h"
#include "CTLAccessRecordsetInternal.h"

using accesscatalog::RunEngineCall;

// Every field's old and new value as the current row holds it, for the
// change `what` about to be made.
void CTLAccessRecordset::RecordCurrentRow(Change what) {
    std::vector<FieldValues>& recorded = Recorded();
    for (size_t i = 0; i < recorded.size(); ++i) {
        ReadCurrent(static_cast<int>(i), recorded[i].Old);
        recorded[i].New = recorded[i].Old;
    }
    ReadBackPending = false;
    Last = what;
}

int CTLAccessRecordset::Edit() {
    RecordCurrentRow(Change::Update);
    return 1;
}

int CTLAccessRecordset::AddNew() {
    jet::ado::Recordset& rows = Rows();
    RunEngineCall([&] { rows.addNew(); });
    std::vector<FieldValues>& recorded = Recorded();
    for (size_t i = 0; i < recorded.size(); ++i) {
        recorded[i].New.SetData(nullptr, 0, Field(i).Code);
        recorded[i].Old.SetData(nullptr, 0, Field(i).Code);
    }
    ReadBackPending = false;
    Last = Change::Insert;
    return 1;
}

namespace {

// A save whose write the file could not make (a full disk, an I/O error)
// is noted on its connection, which then refuses to count on later writes.
template <class Call> void SaveThrough(CTLDatabaseConnection* connection, Call&& call) {
    try {
        call();
    } catch (const jet::ado::AdoError& e) {
        if (e.code() == jet::ado::ErrorCode::WriteFailed)
            if (auto* access = dynamic_cast<CTLAccessDatabaseConnection*>(connection))
                access->NoteWriteFailed();
        throw;
    }
}

} // namespace

int CTLAccessRecordset::DeleteRecord() {
    RecordCurrentRow(Change::Delete);
    jet::ado::Recordset& rows = Rows();
    RunEngineCall([&] {
        SaveThrough(Connection, [&] {
            rows.deleteCurrent();
            Saved = true;
            rows.update();
        });
    });
    return 1;
}

int CTLAccessRecordset::Update(int save) {
    jet::ado::Recordset& rows = Rows();
    RunEngineCall([&] {
        if (save) {
            const bool pending = rows.editMode() != jet::ado::EditMode::None;
            SaveThrough(Connection, [&] { rows.update(); });
            Saved = Saved || pending;
            ReadBackPending = ReadBackPending || pending;
        } else if (rows.editMode() != jet::ado::EditMode::None) {
            rows.cancelUpdate();
        }
    });
    return 1;
}

void CTLAccessRecordset::ReadBackSaved() {
    if (!ReadBackPending) return;
    ReadBackPending = false;
    std::vector<FieldValues>& recorded = Recorded();
    for (size_t i = 0; i < recorded.size(); ++i)
        ReadCurrent(static_cast<int>(i), recorded[i].New);
}
