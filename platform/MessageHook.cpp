// MessageHook: the installed hook behind a lock (see MessageHook.h).
#include "MessageHook.h"

#include <cstdio>
#include <mutex>

namespace tl {
namespace {

std::mutex& HookLock() {
    static std::mutex lock;
    return lock;
}

MessageHookFunction& Hook() {
    static MessageHookFunction hook;
    return hook;
}

} // namespace

MessageHookFunction SetMessageHook(MessageHookFunction hook) {
    std::lock_guard lock(HookLock());
    // The swap moves the old hook into the parameter, which is returned.
    std::swap(Hook(), hook);
    return hook;
}

int MessageBox(HWND parent, const CString& text, const CString& caption, unsigned style) {
    // The hook is copied under the lock and called after its release, so a hook calling
    // SetMessageHook cannot deadlock on the non-recursive mutex.
    MessageHookFunction hook;
    {
        std::lock_guard lock(HookLock());
        hook = Hook();
    }
    if (hook) return hook(parent, text, caption, style);
    const std::string line = caption.ToUtf8() + ": " + text.ToUtf8() + "\n";
    std::fputs(line.c_str(), stderr);
    return IDOK;
}

} // namespace tl
