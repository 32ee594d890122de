// OrderedMap: a map from text keys to values that keeps its entries in the
// order they were first added.
//
// Relies on CString only. The query description keeps its sources, field
// references and aliases in these maps; its lookups walk them and the first
// entry that answers wins, so a fixed, insertion-ordered walk makes that
// choice the order in which the driver recorded the entries rather than a
// hash order. Keys compare exactly. Setting an existing key replaces its
// value in place. Lookups are linear: the maps of one query are short.
// A value type; one thread at a time.
#pragma once

#include "CString.h"

#include <utility>
#include <vector>

template <typename V> class OrderedMap {
public:
    using Entry = std::pair<CString, V>;
    using iterator = typename std::vector<Entry>::iterator;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    // The value of the key, or nullptr.
    V* Lookup(const CString& key) {
        for (Entry& e : m_entries)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    const V* Lookup(const CString& key) const {
        for (const Entry& e : m_entries)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    // Replaces the value of an existing key in place, else appends.
    void SetAt(const CString& key, V value) {
        if (V* existing = Lookup(key))
            *existing = std::move(value);
        else
            m_entries.emplace_back(key, std::move(value));
    }
    bool RemoveKey(const CString& key) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->first == key) {
                m_entries.erase(it);
                return true;
            }
        return false;
    }
    void RemoveAll() { m_entries.clear(); }
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    bool IsEmpty() const { return m_entries.empty(); }

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
};
