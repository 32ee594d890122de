// CVekPipeLink (see CVekPipeLink.h).
#include "CVekPipeLink.h"

struct CVekPipeLink::State {
    std::string connectProblem;
};

CVekPipeLink::CVekPipeLink() : m_state(std::make_unique<State>()) {}

CVekPipeLink::~CVekPipeLink() {
    ClosePipes();
}

void CVekPipeLink::ConnectPipes(const std::string&, const std::string&, StopHandler) {}

void CVekPipeLink::ClosePipes() {}

void CVekPipeLink::SendOperation(const CString&) {}

void CVekPipeLink::SendError(const CString&) {}

void CVekPipeLink::SendProgress(int) {}

std::string CVekPipeLink::GetConnectProblem() const {
    return m_state->connectProblem;
}
