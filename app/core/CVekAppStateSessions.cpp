// The session operations of CVekAppState: creating the session store,
// starting, loading, storing, removing and describing sessions.
//
// Relies on the session store (CVekSessionManager) and the class factory,
// which makes the connection settings and the structure of a stored engine
// kind. A load reads the whole session into new objects and only then puts
// them in place of the live ones: a load that fails anywhere leaves the live
// session, its name and the last session exactly as they were, so the next
// automatic store cannot write a half-read session over a good file. Every
// operation leaves the store's tree at its root, failed or not.
#include "CVekAppState.h"

#include "CTLDatabaseConnectionInfo.h"
#include "CTLDatabaseInfo.h"
#include "CTesselClassFactory.h"
#include "CVekSessionManager.h"

namespace {

// Empties the store's tree when an operation ends, however it ends.
class TreeReset {
public:
    explicit TreeReset(CVekSessionManager& store) : m_store(store) {}
    ~TreeReset() { m_store.ResetToRoot(); }
    TreeReset(const TreeReset&) = delete;
    TreeReset& operator=(const TreeReset&) = delete;

private:
    CVekSessionManager& m_store;
};

// Puts the caller's question in place of the store's own for one operation.
class ConfirmFor {
public:
    ConfirmFor(CVekSessionManager& store, const CVekAppState::ConfirmOverwrite& confirm) : m_store(store) {
        if (confirm)
            m_store.SetConfirmFunction(
                [&confirm](QObject*, const CString& question) { return confirm(question); });
        else
            m_store.SetConfirmFunction({});
    }
    ~ConfirmFor() { m_store.SetConfirmFunction({}); }
    ConfirmFor(const ConfirmFor&) = delete;
    ConfirmFor& operator=(const ConfirmFor&) = delete;

private:
    CVekSessionManager& m_store;
};

// The stored engine kind of a connection section ("Common\DBType"), or 0.
int ReadDBType(CVekSessionManager& store) {
    store.OpenSection(u"Common", 0);
    const int type = store.ReadInt(u"DBType", 0);
    store.CloseSection();
    return type;
}

// New connection settings read from the section; throws "Incorrect session
// file format" for a missing or unknown engine kind.
std::unique_ptr<CTLDatabaseConnectionInfo> ReadConnection(CVekSessionManager& store, const CString& section) {
    store.OpenSection(section, 0);
    const int type = ReadDBType(store);
    std::unique_ptr<CTLDatabaseConnectionInfo> info(
        type ? g_ClassFactory.CreateDatabaseConnectionInfo(static_cast<DBTypes>(type)) : nullptr);
    if (!info) {
        CString detail;
        detail.Format(u"%s\\Common\\DBType %d is not a known database kind", section, type);
        throw CVekSessionManagerException(IDS_SESSION_BAD_FORMAT, detail);
    }
    info->UnSerialize(&store);
    store.CloseSection();
    return info;
}

} // namespace

void CVekAppState::SessionStoreDeleter::operator()(CVekSessionManager* store) const {
    delete store;
}

CVekSessionManager* CVekAppState::CreateSessionStore() {
    return new CVekSessionManager;
}

void CVekAppState::NewSession() {
    m_sessionName = NewSessionName();
    ClearLiveSession();
}

void CVekAppState::OpenSessionFolder() {
    m_sessionManager->SetSessionFolder(SessionsFolder);
}

void CVekAppState::LoadSession(const CString& name) {
    CVekSessionManager& store = *m_sessionManager;
    TreeReset reset(store);
    // The live session's file stays the current one until the load is whole.
    struct KeepCurrentFile {
        CVekSessionManager& store;
        CString file;
        bool loaded = false;
        ~KeepCurrentFile() {
            if (!loaded) store.SetCurrentFile(file);
        }
    } current{store, store.GetCurrentFile()};
    store.LoadSessionFile(name);
    auto source = ReadConnection(store, u"ConnectionSource");
    auto destination = ReadConnection(store, u"ConnectionDestination");
    store.OpenSection(u"Structure", 0);
    std::unique_ptr<CTLDatabaseInfo> structure(g_ClassFactory.CreateDatabaseInfo(destination->GetDBType()));
    if (!structure)
        throw CVekSessionManagerException(IDS_SESSION_BAD_FORMAT, u"no structure for the destination");
    structure->UnSerialize(&store, &g_ClassFactory);
    store.CloseSection();

    // Everything is read: only now does the live session change.
    current.loaded = true;
    ClearLiveSession();
    SourceConnection = std::move(source);
    DestinationConnection = std::move(destination);
    Structure = std::move(structure);
    LastSession = name;
    m_sessionName = name;
}

bool CVekAppState::StoreSession(const CString& name, bool ask, const ConfirmOverwrite& confirm) {
    CVekSessionManager& store = *m_sessionManager;
    TreeReset reset(store);
    if (SourceConnection) {
        store.OpenSection(u"ConnectionSource", 1);
        SourceConnection->Serialize(&store);
        store.CloseSection();
    }
    if (DestinationConnection) {
        store.OpenSection(u"ConnectionDestination", 1);
        DestinationConnection->Serialize(&store);
        store.CloseSection();
    }
    if (Structure) {
        store.OpenSection(u"Structure", 1);
        Structure->Serialize(&store);
        store.CloseSection();
    }
    ConfirmFor asking(store, confirm);
    if (!store.StoreSessionFile(name, ask ? 1 : 0, nullptr, nullptr)) return false;
    m_sessionName = name;
    LastSession = name;
    return true;
}

void CVekAppState::RemoveSession(const CString& name, bool ask, const ConfirmOverwrite& confirm) {
    ConfirmFor asking(*m_sessionManager, confirm);
    m_sessionManager->RemoveSessionFile(name, ask ? 1 : 0, nullptr);
}

void CVekAppState::DescribeSession(const CString& name, CString& sourceText, CString& destinationText) {
    CVekSessionManager& store = *m_sessionManager;
    TreeReset reset(store);
    store.LoadSessionHeader(name);
    const CString sections[] = {u"ConnectionSource", u"ConnectionDestination"};
    CString* texts[] = {&sourceText, &destinationText};
    for (int i = 0; i < 2; ++i) {
        store.OpenSection(sections[i], 0);
        const int type = ReadDBType(store);
        // An unknown kind leaves the text as it was.
        std::unique_ptr<CTLDatabaseConnectionInfo> info(
            type ? g_ClassFactory.CreateDatabaseConnectionInfo(static_cast<DBTypes>(type)) : nullptr);
        if (info) {
            info->UnSerialize(&store);
            *texts[i] = info->GetDatabaseConnectionInfo();
        }
        store.CloseSection();
    }
}

CStringList* CVekAppState::GetSessionNames() {
    return m_sessionManager->GetSessionNames();
}

void CVekAppState::SetSessionVersion(int hi, int lo) {
    m_sessionManager->SetVersion(hi, lo);
}
