// Settings of the SQL Server and Azure SQL connections (see
// CTLMSSQLDatabaseConnectionInfo.h).
#include "CTLMSSQLDatabaseConnectionInfo.h"

#include "CTLSerializer.h"

// Base settings start with the login "sa"; the Azure settings' constructor runs after this and
// clears it.
CTLMSSQLDatabaseConnectionInfo::CTLMSSQLDatabaseConnectionInfo() {
    UserName = u"sa";
}

// The base copy takes the shared fields, then CopyOwn the server's own, so a copy matches the
// source field for field.
CTLMSSQLDatabaseConnectionInfo::CTLMSSQLDatabaseConnectionInfo(const CTLMSSQLDatabaseConnectionInfo& other)
    : CTLDatabaseConnectionInfo(other) {
    CopyOwn(other);
}

// EncryptType is copied for either engine, though Serialize and UnSerialize write and read it only
// for Azure settings.
void CTLMSSQLDatabaseConnectionInfo::CopyOwn(const CTLMSSQLDatabaseConnectionInfo& other) {
    HostName = other.HostName;
    HostPort = other.HostPort;
    CharSet = other.CharSet;
    Schema = other.Schema;
    TLS_1_2_Protocol = other.TLS_1_2_Protocol;
    AuthType = other.AuthType;
    ConnectionType = other.ConnectionType;
    ConnectionRole = other.ConnectionRole;
    EncryptType = other.EncryptType;
}

CTLDatabaseConnectionInfo& CTLMSSQLDatabaseConnectionInfo::CopyFrom(const CTLDatabaseConnectionInfo& other) {
    CTLDatabaseConnectionInfo::CopyFrom(other);
    // Either class of the two engines gives its values to the other.
    if (auto* own = dynamic_cast<const CTLMSSQLDatabaseConnectionInfo*>(&other); own && own != this)
        CopyOwn(*own);
    return *this;
}

// The password shows only as "yes" or "no", and AuthType 2 shows "Windows login" instead of the
// user name, e.g. "db:1433/sales (sa, password: yes)".
CString CTLMSSQLDatabaseConnectionInfo::GetDatabaseConnectionInfo() const {
    CString text;
    text.Format(u"%s:%d/%s (%s, password: %s)", HostName, HostPort, DatabaseName,
                AuthType == 2 ? CString(u"Windows login") : UserName, UserPass.IsEmpty() ? u"no" : u"yes");
    return text;
}

// A trimmed, lowercased host; one holding a backslash (host\instance) is returned without a port,
// any other gets HostPort or 1433 when that is zero or less: " SRV " with port 0 gives "srv:1433".
CString CTLMSSQLDatabaseConnectionInfo::GetServerIdentity() const {
    constexpr int kDefaultPort = 1433;
    CString host = HostName;
    host.Trim();
    host.MakeLower();
    if (host.Find(u'\\') >= 0) return host;
    CString identity;
    identity.Format(u"%s:%d", host, HostPort > 0 ? HostPort : kDefaultPort);
    return identity;
}

// The base section is written first; UnSerialize reads in the same order.
void CTLMSSQLDatabaseConnectionInfo::Serialize(CTLSerializer* serializer) {
    CTLDatabaseConnectionInfo::Serialize(serializer);
    serializer->OpenSection(SectionName(), 1);
    serializer->WriteString(u"HostName", HostName, 0);
    serializer->WriteInt(u"HostPort", HostPort);
    serializer->WriteString(u"CharSet", CharSet, 0);
    serializer->WriteString(u"Schema", Schema, 0);
    serializer->WriteInt(u"TLS_1_2_Protocol", TLS_1_2_Protocol);
    serializer->WriteInt(u"AuthType", AuthType);
    serializer->WriteInt(u"ConnectionType", ConnectionType);
    if (GetDBType() == DB_AZURE) serializer->WriteInt(u"EncryptType", EncryptType);
    serializer->CloseSection();
}

void CTLMSSQLDatabaseConnectionInfo::UnSerialize(CTLSerializer* serializer) {
    CTLDatabaseConnectionInfo::UnSerialize(serializer);
    // A session written without the section keeps the defaults.
    if (!serializer->HasSection(SectionName())) return;
    serializer->OpenSection(SectionName(), 0);
    // Each read falls back to the current value, so a key absent from the section keeps it.
    HostName = serializer->ReadString(u"HostName", HostName, 0);
    HostPort = serializer->ReadInt(u"HostPort", HostPort);
    CharSet = serializer->ReadString(u"CharSet", CharSet, 0);
    Schema = serializer->ReadString(u"Schema", Schema, 0);
    // Any non-zero stored value becomes 1.
    TLS_1_2_Protocol = serializer->ReadInt(u"TLS_1_2_Protocol", TLS_1_2_Protocol) ? 1 : 0;
    AuthType = serializer->ReadInt(u"AuthType", AuthType);
    ConnectionType = serializer->ReadInt(u"ConnectionType", ConnectionType);
    if (GetDBType() == DB_AZURE) EncryptType = serializer->ReadInt(u"EncryptType", EncryptType);
    serializer->CloseSection();
}

// Azure settings start with no host or login and with TLS 1.2 and encryption on.
CTLMSSQLAzureDatabaseConnectionInfo::CTLMSSQLAzureDatabaseConnectionInfo() {
    HostName = CString();
    UserName = CString();
    TLS_1_2_Protocol = 1;
    EncryptType = 1;
}
