// The rows found by key, remembered per key (see FoundRows.h).
// Relies on: FoundRows.h, IndexReader.h (keyValueEquals). Guarantees: see
// FoundRows.h.
#include "table/FoundRows.h"

#include "table/IndexReader.h"

#include <cstring>
#include <type_traits>

namespace jet {
namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    // splitmix64's finaliser over the running hash and the next word.
    std::uint64_t z = h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::uint64_t mixBytes(std::uint64_t h, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = mix(h, w);
    }
    std::uint64_t last = n;
    for (std::size_t i = 0; i < n; ++i)
        last = (last << 8) | p[i];
    return mix(h, last);
}

// Equal values of one kind hash alike; values keyValueEquals takes as equal
// across kinds (a Long key for a Double column, text in another case) may
// not, which costs a search, never an answer.
std::uint64_t mixValue(std::uint64_t h, const Value& v) {
    h = mix(h, v.data.index());
    return std::visit(
        [&](const auto& x) -> std::uint64_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::int64_t>) {
                return mix(h, static_cast<std::uint64_t>(x));
            } else if constexpr (std::is_same_v<T, bool>) {
                return mix(h, x ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::u16string>) {
                return mixBytes(h, x.data(), x.size() * sizeof(char16_t));
            } else if constexpr (std::is_same_v<T, Bytes>) {
                return mixBytes(h, x.data(), x.size());
            } else if constexpr (std::is_same_v<T, Guid>) {
                return mixBytes(h, x.bytes.data(), x.bytes.size());
            } else if constexpr (std::is_same_v<T, Currency>) {
                return mix(h, static_cast<std::uint64_t>(x.scaled));
            } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
                const double d = x;
                std::uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                return mix(h, bits);
            } else if constexpr (std::is_same_v<T, DateTime>) {
                std::uint64_t bits;
                std::memcpy(&bits, &x.days, sizeof bits);
                return mix(h, bits);
            } else {
                return h; // rare key kinds share their kind's hash
            }
        },
        v.data);
}

} // namespace

std::uint64_t FoundRows::hashOf(std::uint32_t tdefPage, const std::vector<std::size_t>& columns,
                                const std::vector<Value>& key) {
    std::uint64_t h = mix(0, tdefPage);
    for (std::size_t c : columns)
        h = mix(h, c);
    for (const Value& v : key)
        h = mixValue(h, v);
    return h;
}

bool FoundRows::confirms(PageFile& file, TableReader& reader, const TableDef& def,
                         const std::vector<std::size_t>& columns, const std::vector<Value>& key) {
    if (slots_.empty() || columns.size() != key.size()) return false;
    const auto h = static_cast<std::uint32_t>(hashOf(def.tdefPage, columns, key));
    const Slot* pair = &slots_[bucketOf(h)];
    const Slot& slot = pair[0].hash == h ? pair[0] : pair[1];
    if (slot.at == 0 || slot.hash != h) return false;
    ByteView bytes;
    try {
        bytes = findLiveRow(file, def.tdefPage, RowPointer(slot.at).location(), held_);
    } catch (const Error& e) {
        // No live row of the table there now: the search says where it is.
        if (e.kind() == ErrorKind::NotFound) return false;
        throw;
    }
    reader.decodeColumns(bytes, row_, columns);
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (!keyValueEquals(def.columns.at(columns[i]), row_.at(columns[i]), key[i])) return false;
    ++confirmed_;
    return true;
}

void FoundRows::remember(const TableDef& def, const std::vector<std::size_t>& columns,
                         const std::vector<Value>& key, RowLocation at) {
    if (at.page == 0 || at.page > RowPointer::kMaxPage || at.row > RowPointer::kMaxRow) return;
    // The table doubles once the keys it was asked to keep since it last
    // grew fill a quarter of its slots (each kept place moving to the slot of its
    // hash), so that a copy's parents fit once it has grown.
    if (slots_.empty()) {
        slots_.assign(kMinSlots, Slot{});
    } else if (4 * remembered_ >= slots_.size() && slots_.size() < kMaxSlots) {
        std::vector<Slot> grown(2 * slots_.size());
        slots_.swap(grown);
        for (const Slot& s : grown)
            if (s.at != 0) put(s);
        remembered_ = 0;
    }
    ++remembered_;
    put(Slot{static_cast<std::uint32_t>(hashOf(def.tdefPage, columns, key)), RowPointer(at).stored()});
}

void FoundRows::put(const Slot& s) {
    // Into the slot of its pair that holds the same hash, else an empty
    // one, else the one a bit of the hash picks.
    Slot* pair = &slots_[bucketOf(s.hash)];
    Slot* into = &pair[(s.hash >> 31) & 1];
    for (int i = 0; i < 2; ++i)
        if (pair[i].hash == s.hash || pair[i].at == 0) {
            into = &pair[i];
            break;
        }
    *into = s;
}

void FoundRows::clear() {
    slots_.clear();
    remembered_ = 0;
    held_ = HeldDataPage();
}

} // namespace jet
