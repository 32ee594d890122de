// The process's record of indexes left to be built after their rows (see
// DeferredIndexes.h).
#include "DeferredIndexes.h"

#include "DatabaseImpl.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>

#include <sys/stat.h>

namespace jet::deferred {

namespace {

struct State {
    std::mutex mutex;
    std::set<FileId> marked;
    std::map<FileId, std::map<std::uint32_t, Table>> left;
    std::atomic<bool> any{false}; // some file is marked or has indexes left
};

State& state() {
    // Never destroyed: a connection may be closed while the process exits.
    static State* s = new State;
    return *s;
}

void settle(State& s) {
    s.any.store(!s.marked.empty() || !s.left.empty(), std::memory_order_release);
}

} // namespace

std::optional<FileId> fileIdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    // A file the system does not list (one a file system of the process's
    // own holds) is known by its name alone.
    if (path.empty()) return std::nullopt;
    return FileId{~std::uint64_t{0}, std::hash<std::string>{}(path)};
}

bool anyMarked() {
    return state().any.load(std::memory_order_acquire);
}

void mark(FileId file) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.marked.insert(file);
    settle(s);
}

void unmark(FileId file) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.marked.erase(file);
    settle(s);
}

bool marked(FileId file) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.marked.count(file) != 0;
}

std::vector<std::uint32_t> deferrable(const TableDef& def) {
    // A tree is left only when every logical index on it may be.
    std::set<std::uint32_t> kept, out;
    for (const Index& ix : def.indexes)
        if (ix.primary || ix.unique || ix.required) kept.insert(ix.rootPage);
    for (const Index& ix : def.indexes)
        if (ix.rootPage != 0 && !kept.count(ix.rootPage)) out.insert(ix.rootPage);
    return {out.begin(), out.end()};
}

void leave(FileId file, std::uint32_t tdefPage, Table table) {
    if (table.roots.empty()) return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.left[file][tdefPage] = std::move(table);
    settle(s);
}

std::vector<std::uint32_t> leftOf(FileId file, std::uint32_t tdefPage) {
    if (!anyMarked()) return {};
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.left.find(file);
    if (it == s.left.end()) return {};
    auto table = it->second.find(tdefPage);
    return table == it->second.end() ? std::vector<std::uint32_t>{} : table->second.roots;
}

std::map<std::uint32_t, Table> leftIn(FileId file) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.left.find(file);
    return it == s.left.end() ? std::map<std::uint32_t, Table>{} : it->second;
}

void forget(FileId file) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.marked.erase(file);
    s.left.erase(file);
    settle(s);
}

void built(FileId file, std::uint32_t tdefPage) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.left.find(file);
    if (it == s.left.end()) return;
    it->second.erase(tdefPage);
    if (it->second.empty()) s.left.erase(it);
    settle(s);
}

void made(FileId file, std::uint32_t tdefPage, std::uint32_t root) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.left.find(file);
    if (it == s.left.end()) return;
    auto table = it->second.find(tdefPage);
    if (table == it->second.end()) return;
    std::erase(table->second.roots, root);
    if (table->second.roots.empty()) it->second.erase(table);
    if (it->second.empty()) s.left.erase(it);
    settle(s);
}

bool isLeft(const Index& ix, const std::vector<std::uint32_t>& left) {
    return std::find(left.begin(), left.end(), ix.rootPage) != left.end();
}

TableDef withoutDeferred(const TableDef& def, const std::vector<std::uint32_t>& left) {
    TableDef out = def;
    std::erase_if(out.indexes, [&](const Index& ix) { return isLeft(ix, left); });
    return out;
}

} // namespace jet::deferred

namespace jet {

std::optional<deferred::FileId> DatabaseImpl::deferredFile() {
    if (!deferred::anyMarked() || fromMemory) return std::nullopt;
    if (!fileIdRead) {
        fileId = deferred::fileIdOf(path);
        fileIdRead = true;
    }
    return fileId;
}

std::vector<std::uint32_t> DatabaseImpl::leftIndexes(std::uint32_t tdefPage) {
    const std::optional<deferred::FileId> file = deferredFile();
    return file ? deferred::leftOf(*file, tdefPage) : std::vector<std::uint32_t>{};
}

const TableDef& DatabaseImpl::searchable(std::uint32_t tdefPage, const TableDef& def, TableDef& scratch) {
    const std::vector<std::uint32_t> left = leftIndexes(tdefPage);
    if (left.empty()) return def;
    scratch = deferred::withoutDeferred(def, left);
    return scratch;
}

void DatabaseImpl::treeMade(std::uint32_t tdefPage, std::optional<std::uint32_t> root) {
    // The pages of a table or index dropped are given to the next ones made:
    // what was left of the one before is not the new one's.
    const std::optional<deferred::FileId> file = deferredFile();
    if (!file) return;
    if (root)
        deferred::made(*file, tdefPage, *root);
    else
        deferred::built(*file, tdefPage);
}

} // namespace jet
