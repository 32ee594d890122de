// The header page of a file whose pages are coded (RC4-encoded Jet pages,
// an encrypted ACE file's pages) is stored in the clear: the page cache
// never runs page 0 through the codec, on any of its ways to a page - a read
// from the file, a walk over several pages, a page the writer changed and
// the pager holds or has spilled to the file, a write - while every other
// page goes through it both ways. A codec that changes every byte of every
// page it is given (page 0 included) shows any page 0 that went through it.
// Relies on: storage/PageCache.h (over a file opened through the pager),
// TempFolder.h, GoogleTest.
#include "TempFolder.h"
#include "storage/PageCache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPageSize = 512;
constexpr std::uint32_t kPages = 6;

// XOR with a byte of the page number: its own inverse, and no page (not
// even page 0) left as it was.
class XorCodec : public jet::PageCodec {
public:
    void decode(std::uint32_t number, std::uint8_t* page, std::size_t size) const override {
        apply(number, page, size);
    }
    void encode(std::uint32_t number, std::uint8_t* page, std::size_t size) const override {
        apply(number, page, size);
    }
    std::string describe() const override { return "test coding"; }
    bool encrypted() const override { return true; }
    static void apply(std::uint32_t number, std::uint8_t* page, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            page[i] ^= static_cast<std::uint8_t>(0xA5 ^ number);
    }
};

// The page as the decoders see it: each version of each page differs.
Bytes plain(int version, std::uint32_t number) {
    Bytes b(kPageSize);
    for (std::size_t i = 0; i < kPageSize; ++i)
        b[i] = static_cast<std::uint8_t>(version * 41 + number * 13 + i * 7);
    return b;
}

// The page as the file holds it: the header as it is, every other page coded.
Bytes stored(const Bytes& page, std::uint32_t number) {
    Bytes b = page;
    if (number != 0) XorCodec::apply(number, b.data(), b.size());
    return b;
}

Bytes filePage(const std::string& path, std::uint32_t number) {
    std::ifstream in(path, std::ios::binary);
    const Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.size() < (number + 1) * kPageSize) return {};
    return Bytes(all.begin() + number * kPageSize, all.begin() + (number + 1) * kPageSize);
}

std::unique_ptr<jet::PageCache> openCoded(const std::string& path) {
    auto cache = std::make_unique<jet::PageCache>(jet::openFileSource(path, true), kPageSize, 8);
    cache->setCodec(std::make_shared<XorCodec>());
    return cache;
}

Bytes pageOf(jet::PageCache& cache, std::uint32_t number) {
    const jet::PageRef ref = cache.page(number);
    return Bytes(ref->data(), ref->data() + ref->size());
}

// Pages 0 .. n-1 through readPages, each as its own vector.
std::vector<Bytes> walkPages(jet::PageCache& cache, std::uint32_t n) {
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t p = 0; p < n; ++p)
        numbers.push_back(p);
    Bytes out(n * kPageSize);
    cache.readPages(numbers.data(), numbers.size(), out.data());
    std::vector<Bytes> pages;
    for (std::uint32_t p = 0; p < n; ++p)
        pages.emplace_back(out.begin() + p * kPageSize, out.begin() + (p + 1) * kPageSize);
    return pages;
}

TEST(HeaderPageCoding, PageZeroIsReadAndWrittenAsStored) {
    tessel::testing::TempFolder folder("jet-header-page");
    const std::string path = folder.path("coded.accdb");
    {
        std::ofstream out(path, std::ios::binary);
        for (std::uint32_t p = 0; p < kPages; ++p) {
            const Bytes b = stored(plain(0, p), p);
            out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        }
    }

    // Read from the file: a walk first (nothing cached yet), then one by one.
    {
        auto cache = openCoded(path);
        const std::vector<Bytes> walked = walkPages(*cache, kPages);
        for (std::uint32_t p = 0; p < kPages; ++p)
            EXPECT_EQ(walked[p], plain(0, p)) << "walked page " << p;
        for (std::uint32_t p = 0; p < kPages; ++p)
            EXPECT_EQ(pageOf(*cache, p), plain(0, p)) << "page " << p;
    }

    // Written in a transaction held to one page, so that the pages written
    // before the last are let go of and read back from the pager.
    {
        auto cache = openCoded(path);
        cache->setSpillPages(1);
        cache->beginWrite();
        for (std::uint32_t p = 0; p < 3; ++p)
            cache->writePage(p, plain(1, p));
        const std::vector<Bytes> walked = walkPages(*cache, kPages);
        for (std::uint32_t p = 0; p < kPages; ++p)
            EXPECT_EQ(walked[p], plain(p < 3 ? 1 : 0, p)) << "walked page " << p << " in the transaction";
        for (std::uint32_t p : {0u, 1u, 2u, 0u})
            EXPECT_EQ(pageOf(*cache, p), plain(1, p)) << "page " << p << " in the transaction";
        cache->commit();
        for (std::uint32_t p = 0; p < kPages; ++p)
            EXPECT_EQ(pageOf(*cache, p), plain(p < 3 ? 1 : 0, p)) << "page " << p << " after the commit";
    }

    // The file holds the new header as written, the other pages coded.
    for (std::uint32_t p = 0; p < kPages; ++p)
        EXPECT_EQ(filePage(path, p), stored(plain(p < 3 ? 1 : 0, p), p)) << "page " << p << " in the file";

    // And a transaction rolled back leaves the header as it was.
    {
        auto cache = openCoded(path);
        cache->beginWrite();
        cache->writePage(0, plain(2, 0));
        EXPECT_EQ(pageOf(*cache, 0), plain(2, 0));
        cache->rollback();
        EXPECT_EQ(pageOf(*cache, 0), plain(1, 0));
    }
    EXPECT_EQ(filePage(path, 0), plain(1, 0));
}

} // namespace
