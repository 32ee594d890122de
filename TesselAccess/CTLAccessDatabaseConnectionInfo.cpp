// The MS Access connection settings (see CTLAccessDatabaseConnectionInfo.h).
#include "CTLAccessDatabaseConnectionInfo.h"

#include "CTLSerializer.h"
#include "ProcessPrivacy.h"
#include "TesselAccess.h"

#include <algorithm>

namespace {

// Name of the section that Serialize and UnSerialize open for the Access-only values, after the
// base class has handled its own.
const CString kSection(u"AccessDAO");

// Chooses the yes or no text by emptiness alone, so the description tells whether a password is
// set without ever showing it.
CString YesNo(const CString& password) {
    return LoadAccessString(password.IsEmpty() ? IDS_ACCESS_NO : IDS_ACCESS_YES);
}

} // namespace

CTLAccessDatabaseConnectionInfo::~CTLAccessDatabaseConnectionInfo() {
    // The workgroup password is handed to tl::ClearSecret when the settings are destroyed; each
    // copy made by Clone or assignment runs this on its own destruction.
    tl::ClearSecret(SystemUserPass);
}

CTLAccessDatabaseConnectionInfo::CTLAccessDatabaseConnectionInfo() {
    // Only the user name is set here; the switches and workgroup values take their in-class
    // initialisers (linked tables and queries 1, workgroups 0).
    UserName = u"admin";
}

CTLAccessDatabaseConnectionInfo::CTLAccessDatabaseConnectionInfo(const CTLAccessDatabaseConnectionInfo& other)
    : CTLDatabaseConnectionInfo(other), UseWorkGroups(other.UseWorkGroups),
      UseLinkedTables(other.UseLinkedTables), ReadQueries(other.ReadQueries),
      SystemDatabaseName(other.SystemDatabaseName), SystemUserName(other.SystemUserName),
      SystemUserPass(other.SystemUserPass) {}

CTLAccessDatabaseConnectionInfo&
CTLAccessDatabaseConnectionInfo::operator=(const CTLAccessDatabaseConnectionInfo& other) {
    if (this == &other) return *this;
    // The base part is taken through CopyFrom, then each Access field in turn; a new field must be
    // added here and in the copy constructor alike.
    CopyFrom(other);
    UseWorkGroups = other.UseWorkGroups;
    UseLinkedTables = other.UseLinkedTables;
    ReadQueries = other.ReadQueries;
    SystemDatabaseName = other.SystemDatabaseName;
    SystemUserName = other.SystemUserName;
    SystemUserPass = other.SystemUserPass;
    return *this;
}

CTLAccessDatabaseConnectionInfo* CTLAccessDatabaseConnectionInfo::Clone() const {
    // Returns a heap copy that the caller owns and must delete.
    return new CTLAccessDatabaseConnectionInfo(*this);
}

// Settings stored on Windows hold '\' paths and ours '/'; either separates.
CString CTLAccessDatabaseConnectionInfo::GetDatabaseNameShort() const {
    const CString& name = DatabaseName;
    // Example: for C:\data\a.mdb the backslash search gives 7 and the slash search -1, so the
    // result is a.mdb; for data/ the separator is the last character and the name comes back
    // whole.
    const int slash = std::max(name.ReverseFind(u'\\'), name.ReverseFind(u'/'));
    if (slash < 0 || slash == name.GetLength() - 1) return name;
    return name.Mid(slash + 1);
}

CString CTLAccessDatabaseConnectionInfo::GetDatabaseConnectionInfo() const {
    CString text;
    // The workgroup format takes five values (user, whether a password is set, system user,
    // whether a system password is set, file name), the other format three; the argument order
    // must match the loaded format text.
    if (!UseWorkGroups)
        text.Format(LoadAccessString(IDS_ACCESS_DESCRIPTION).GetString(), UserName, YesNo(UserPass),
                    GetDatabaseNameShort());
    else
        text.Format(LoadAccessString(IDS_ACCESS_DESCRIPTION_SYS).GetString(), UserName, YesNo(UserPass),
                    SystemUserName, YesNo(SystemUserPass), GetDatabaseNameShort());
    return text;
}

void CTLAccessDatabaseConnectionInfo::Serialize(CTLSerializer* serializer) {
    CTLDatabaseConnectionInfo::Serialize(serializer);
    serializer->OpenSection(kSection, 1);
    serializer->WriteInt(u"UseWorkGroups", UseWorkGroups);
    serializer->WriteInt(u"UseLinkedTables", UseLinkedTables);
    serializer->WriteInt(u"ReadQueries", ReadQueries);
    serializer->WriteString(u"SystemDatabaseName", SystemDatabaseName, 0);
    serializer->WriteString(u"SystemUserName", SystemUserName, 0);
    // Only the system password goes out with the last argument 1, the secret flag; the system file
    // and user name are written plain.
    serializer->WriteString(u"SystemUserPass", SystemUserPass, 1);
    serializer->CloseSection();
}

void CTLAccessDatabaseConnectionInfo::UnSerialize(CTLSerializer* serializer) {
    // Mirrors Serialize: the base part first, then the AccessDAO section.
    CTLDatabaseConnectionInfo::UnSerialize(serializer);
    serializer->OpenSection(kSection, 0);
    // Each missing key reads as 0 or empty, so a store without UseLinkedTables or ReadQueries
    // turns those switches off, although a new object starts with them on.
    UseWorkGroups = serializer->ReadInt(u"UseWorkGroups", 0);
    UseLinkedTables = serializer->ReadInt(u"UseLinkedTables", 0);
    ReadQueries = serializer->ReadInt(u"ReadQueries", 0);
    SystemDatabaseName = serializer->ReadString(u"SystemDatabaseName", CString(), 0);
    SystemUserName = serializer->ReadString(u"SystemUserName", CString(), 0);
    SystemUserPass = serializer->ReadString(u"SystemUserPass", CString(), 1);
    serializer->CloseSection();
}
