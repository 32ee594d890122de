// ObjectLookup: the linear, letter-case-blind lookups of model objects by
// ID, destination name or source name, shared by the containers of the
// model. Internal to the model library.
#pragma once

#include "CTLObjectInfo.h"

#include <memory>
#include <vector>

namespace tl::lookup {

// The first child whose text (ID, name or source name) equals text, letter
// case ignored.
template <typename T, typename Getter>
T* FindNoCase(const std::vector<std::unique_ptr<T>>& list, const CString& text, Getter getter) {
    for (const auto& item : list)
        if (item && getter(*item).CompareNoCase(text) == 0) return item.get();
    return nullptr;
}

const auto ByID = [](const CTLObjectInfo& object) { return object.GetID(); };
const auto ByName = [](const CTLObjectInfo& object) { return object.GetName(); };
const auto BySrcName = [](const CTLObjectInfo& object) { return object.GetSrcName(); };

} // namespace tl::lookup
