// The session operations of CVekAppState: creating the session store,
// starting, loading, storing, removing and describing sessions.
//
// Until the session store is built here, the live session can only be
// started afresh: the store is absent, and every operation that needs it
// throws std::logic_error rather than pretending to have stored or loaded.
#include "CVekAppState.h"

#include <stdexcept>

void CVekAppState::SessionStoreDeleter::operator()(CVekSessionManager*) const {}

CVekSessionManager* CVekAppState::CreateSessionStore() {
    return nullptr;
}

void CVekAppState::NewSession() {
    ClearLiveSession();
}

void CVekAppState::OpenSessionFolder() {}

void CVekAppState::LoadSession(const CString&) {
    throw std::logic_error("no session store");
}

bool CVekAppState::StoreSession(const CString&, bool, const ConfirmOverwrite&) {
    throw std::logic_error("no session store");
}

void CVekAppState::RemoveSession(const CString&, bool, const ConfirmOverwrite&) {
    throw std::logic_error("no session store");
}

void CVekAppState::DescribeSession(const CString&, CString&, CString&) {
    throw std::logic_error("no session store");
}

CStringList* CVekAppState::GetSessionNames() {
    throw std::logic_error("no session store");
}

void CVekAppState::SetSessionVersion(int, int) {}
