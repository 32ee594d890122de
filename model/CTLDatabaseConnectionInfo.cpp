// CTLDatabaseConnectionInfo: the shared part of every driver's connection
// settings: copying, the table list taken from a structure, and persistence
// in the section "Common" (the password only in the serializer's protected
// form).
#include "CTLDatabaseConnectionInfo.h"

#include "CTLDatabaseInfo.h"
#include "CTLSerializer.h"
#include "CTLTableInfo.h"
#include "ProcessPrivacy.h"

CTLDatabaseConnectionInfo::CTLDatabaseConnectionInfo(const CTLDatabaseConnectionInfo& other)
    : RecreateTriggers(other.RecreateTriggers), SelectedTables(other.SelectedTables),
      DatabaseName(other.DatabaseName), UserName(other.UserName), UserPass(other.UserPass) {}

// The password's buffer is cleared, not only let go.
CTLDatabaseConnectionInfo::~CTLDatabaseConnectionInfo() {
    tl::ClearSecret(UserPass);
}

void CTLDatabaseConnectionInfo::SetRecreateTriggers(int recreate) {
    RecreateTriggers = recreate;
}

int CTLDatabaseConnectionInfo::GetRecreateTriggers() const {
    return RecreateTriggers;
}

int CTLDatabaseConnectionInfo::GetTriggersVersion() const {
    return 0;
}

CString CTLDatabaseConnectionInfo::GetServerIdentity() const {
    return CString();
}

CString CTLDatabaseConnectionInfo::GetSchema() const {
    return CString();
}

void CTLDatabaseConnectionInfo::Serialize(CTLSerializer* serializer) {
    serializer->OpenSection(u"Common", 1);
    serializer->WriteInt(u"DBType", GetDBType());
    serializer->WriteString(u"DatabaseName", DatabaseName, 0);
    serializer->WriteString(u"UserName", UserName, 0);
    serializer->WriteString(u"UserPass", UserPass, 1);
    serializer->CloseSection();
}

void CTLDatabaseConnectionInfo::UnSerialize(CTLSerializer* serializer) {
    serializer->OpenSection(u"Common", 0);
    DatabaseName = serializer->ReadString(u"DatabaseName", CString(), 0);
    UserName = serializer->ReadString(u"UserName", CString(), 0);
    UserPass = serializer->ReadString(u"UserPass", CString(), 1);
    serializer->CloseSection();
}

CTLDatabaseConnectionInfo& CTLDatabaseConnectionInfo::CopyFrom(const CTLDatabaseConnectionInfo& other) {
    if (&other == this) return *this;
    DatabaseName = other.DatabaseName;
    UserName = other.UserName;
    UserPass = other.UserPass;
    RecreateTriggers = other.RecreateTriggers;
    // An empty list in the other means "all tables", which must not wipe a
    // selection made here.
    if (!other.SelectedTables.empty()) SelectedTables = other.SelectedTables;
    return *this;
}

void CTLDatabaseConnectionInfo::SetSelectedTables(CTLDatabaseInfo* database, int bySrcName) {
    if (!database) return;
    for (const auto& table : database->Tables) {
        if (!table || !table->GetSelected()) continue;
        const CString name = bySrcName ? table->GetSrcName() : table->GetName();
        SelectedTables[name] = name;
    }
}
