// Page access for the Access file engine (internal header): reads fixed-size
// pages from a file (through the pager) or a memory buffer, undoes the RC4
// page encoding of Jet files that use it, and keeps the most recently used
// pages in a bounded LRU cache. When the file is open for writing, pages are
// written through the cache inside the pager's write transactions, encoded as
// the file stores them.
// Relies on: the standard library; the pager (Pager.h) for files.
// Guarantees: at most `capacity` pages are held by the cache (pages still
// referenced by a caller live until released; a page handed out before a
// write keeps its old bytes); a page number outside the file throws
// CorruptData. Threads: the cache locks, so it is safe to use from several
// threads, one of which writes at a time; its owner (a Database, through
// PageFile) uses it from one thread at a time today.
#pragma once

#include "storage/ByteView.h"

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace jet {

using PageRef = std::shared_ptr<const std::vector<std::uint8_t>>;

// Where the bytes come from.
class PageSource {
public:
    virtual ~PageSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly n bytes at offset or throws jet::Error.
    virtual void read(std::uint64_t offset, std::uint8_t* out, std::size_t n) = 0;
};

class Pager;

// Opens a database file for reading, or for reading and writing; the file is
// locked (shared, or exclusive for writing) until the source is destroyed. A
// file that cannot be opened or locked throws Error with ErrorKind::Locked. A
// journal left by an interrupted write is played back first (see Pager.h).
std::unique_ptr<PageSource> openFileSource(const std::string& path, bool forWriting);
std::unique_ptr<PageSource> memorySource(std::vector<std::uint8_t> bytes);

// RC4 keystream XOR, in place (encode and decode are the same operation).
void rc4Apply(const std::uint8_t* key, std::size_t keyLen, std::uint8_t* data, std::size_t n);

class PageCache {
public:
    PageCache(std::unique_ptr<PageSource> source, std::size_t pageSize, std::size_t capacity);

    std::size_t pageSize() const { return pageSize_; }
    std::uint32_t pageCount() const;
    // Pages other than page 0 are RC4-decoded with (key XOR page number). Set
    // while opening, before the cache is shared between threads.
    void setPageKey(std::array<std::uint8_t, 4> key) { pageKey_ = key; }
    bool pagesEncoded() const { return pageKey_.has_value(); }

    PageRef page(std::uint32_t number);
    // Pages the cache holds now (at most its capacity).
    std::size_t cachedPages() const;

    // Writing (only when the source is a pager opened for writing).
    bool writable() const;
    bool inTransaction() const;
    void beginWrite();
    // Replaces page `number` with `bytes` (decoded, one whole page); a number
    // equal to pageCount() appends a page.
    void writePage(std::uint32_t number, std::vector<std::uint8_t> bytes);
    void commit();
    void rollback();

private:
    static constexpr std::uint64_t kMaxPages = 0xFFFFFFu + 1; // what a row pointer can name

    Pager& pager() const;
    void code(std::uint32_t number, std::vector<std::uint8_t>& bytes) const; // RC4, both ways
    void remember(std::uint32_t number, PageRef ref);                        // under mutex_
    void forgetAll();                                                        // under mutex_: after a rollback

    Pager* pager_ = nullptr; // source_ itself when it is a pager
    std::unique_ptr<PageSource> source_;
    std::size_t pageSize_;
    std::size_t capacity_;
    std::uint32_t pageCount_;
    std::optional<std::array<std::uint8_t, 4>> pageKey_;
    mutable std::mutex mutex_;
    std::list<std::pair<std::uint32_t, PageRef>> lru_; // front = most recent
    std::unordered_map<std::uint32_t, std::list<std::pair<std::uint32_t, PageRef>>::iterator> index_;
};

} // namespace jet
