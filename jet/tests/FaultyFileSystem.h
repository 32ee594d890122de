// An in-memory file system for crash tests: it fails one chosen write point
// (every write, truncation, sync, removal, creation and folder sync, counted
// from 1) in one of four ways: the process dies and the system keeps what
// was written; the power fails and everything not synced is lost (folder
// entries too); the power fails after the system wrote back the database
// files' pages on its own, so only journals ("-journal") lose what was not
// synced (a file is never safe for being unsynced); or the call just fails
// and the program goes on. It can also run out of space.
// Relies on: the file seam (FileIo.h). Guarantees: nothing is written to disk.
#pragma once

#include "storage/FileIo.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace jet::faulty {

using Bytes = std::vector<std::uint8_t>;

enum class Fault { None, ProcessCrash, PowerLoss, PowerLossAfterWriteBack, CallFails };

// One file's bytes as the program sees them and as they are on stable storage.
struct Node {
    Bytes current;
    Bytes durable;
};

class FaultyFileSystem : public jet::FileSystem {
public:
    struct Point {
        std::string what; // "write", "sync", "truncate", "remove", "create", "syncFolder"
        std::string path;
    };

    // Fails the `failAt`-th write point (1-based) as `fault`.
    void arm(long failAt, Fault fault) {
        failAt_ = failAt;
        fault_ = fault;
    }
    const std::vector<Point>& points() const { return points_; }
    bool failed() const { return failed_; }
    // Bytes the files may grow to in total; beyond it writes fail with ENOSPC.
    void limitSpace(std::uint64_t bytes) { spaceLeft_ = bytes; }

    // The machine comes back after the fault: what survives depends on it.
    void reboot() {
        if (fault_ == Fault::PowerLossAfterWriteBack && failed_)
            for (auto& [path, node] : files_)
                if (path.size() < 8 || path.compare(path.size() - 8, 8, "-journal") != 0)
                    node->durable = node->current;
        if ((fault_ == Fault::PowerLoss || fault_ == Fault::PowerLossAfterWriteBack) && failed_) {
            files_ = durableFolder_;
            for (auto& [path, node] : files_)
                node->current = node->durable;
        }
        durableFolder_ = files_;
        crashed_ = failed_ = false;
        failAt_ = -1;
        fault_ = Fault::None;
        points_.clear();
    }

    void put(const std::string& path, Bytes bytes) {
        auto node = std::make_shared<Node>();
        node->current = node->durable = std::move(bytes);
        files_[path] = node;
        durableFolder_[path] = node;
    }
    Bytes bytesOf(const std::string& path) const {
        auto it = files_.find(path);
        return it == files_.end() ? Bytes{} : it->second->current;
    }

    // Called before every write point; throws when it is the one to fail.
    void point(const std::string& what, const std::string& path) {
        if (crashed_) throw jet::Error("the machine is down", jet::kIoFailure);
        points_.push_back({what, path});
        if (static_cast<long>(points_.size()) != failAt_) return;
        failed_ = true;
        if (fault_ != Fault::CallFails) crashed_ = true;
        throw jet::Error(path + ": injected " + what + " failure", jet::kIoFailure);
    }
    void grow(std::size_t from, std::size_t to) {
        if (to <= from) return;
        if (to - from > spaceLeft_) throw jet::Error("No space left on device", jet::kIoFailure);
        spaceLeft_ -= to - from;
    }
    bool crashed() const { return crashed_; }

    std::unique_ptr<jet::File> open(const std::string& path, jet::FileMode mode, jet::FileLock) override;
    bool exists(const std::string& path) override {
        if (crashed_) throw jet::Error("the machine is down", jet::kIoFailure);
        return files_.count(path) != 0;
    }
    void remove(const std::string& path) override {
        point("remove", path);
        files_.erase(path);
    }
    void syncFolderOf(const std::string& path) override {
        point("syncFolder", path);
        durableFolder_ = files_;
    }

private:
    std::map<std::string, std::shared_ptr<Node>> files_;
    std::map<std::string, std::shared_ptr<Node>> durableFolder_;
    std::vector<Point> points_;
    long failAt_ = -1;
    Fault fault_ = Fault::None;
    bool failed_ = false;
    bool crashed_ = false;
    std::uint64_t spaceLeft_ = ~std::uint64_t{0};
};

class FaultyFile : public jet::File {
public:
    FaultyFile(FaultyFileSystem& fs, std::string path, std::shared_ptr<Node> node)
        : fs_(fs), path_(std::move(path)), node_(std::move(node)) {}
    std::uint64_t size() override {
        alive();
        return node_->current.size();
    }
    void read(std::uint64_t offset, std::uint8_t* out, std::size_t n) override {
        alive();
        if (offset > node_->current.size() || n > node_->current.size() - offset)
            throw jet::CorruptData("read beyond the end of the file");
        std::copy_n(node_->current.data() + offset, n, out);
    }
    void write(std::uint64_t offset, const std::uint8_t* data, std::size_t n) override {
        fs_.point("write", path_);
        fs_.grow(node_->current.size(), offset + n);
        if (node_->current.size() < offset + n) node_->current.resize(offset + n);
        std::copy_n(data, n, node_->current.data() + offset);
    }
    void truncate(std::uint64_t size) override {
        fs_.point("truncate", path_);
        node_->current.resize(size);
    }
    void sync() override {
        fs_.point("sync", path_);
        node_->durable = node_->current;
    }

private:
    void alive() const {
        if (fs_.crashed()) throw jet::Error("the machine is down", jet::kIoFailure);
    }
    FaultyFileSystem& fs_;
    std::string path_;
    std::shared_ptr<Node> node_;
};

inline std::unique_ptr<jet::File> FaultyFileSystem::open(const std::string& path, jet::FileMode mode,
                                                         jet::FileLock) {
    if (crashed_) throw jet::Error("the machine is down", jet::kIoFailure);
    auto it = files_.find(path);
    if (it != files_.end() && mode == jet::FileMode::CreateNew)
        throw jet::Error(path + ": the file already exists", jet::ErrorKind::InvalidArgument);
    if (it == files_.end()) {
        if (mode != jet::FileMode::CreateReadWrite && mode != jet::FileMode::CreateNew)
            throw jet::Error(path + ": the file does not exist", jet::ErrorKind::FileNotFound);
        point("create", path);
        it = files_.emplace(path, std::make_shared<Node>()).first;
    }
    return std::make_unique<FaultyFile>(*this, path, it->second);
}

// Which of a crash scenario's states `bytes` is (-1: none of them).
inline int stateOf(const Bytes& bytes, const std::vector<Bytes>& states) {
    for (std::size_t i = 0; i < states.size(); ++i)
        if (bytes == states[i]) return static_cast<int>(i);
    return -1;
}

} // namespace jet::faulty
