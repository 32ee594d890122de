// CTLQueryUnionInfo: a union member owns its query; a copy clones it.
//
// Relies on CTLQueryInfo::Clone.
#include "CTLQueryUnionInfo.h"

#include "CTLQueryInfo.h"

CTLQueryUnionInfo::CTLQueryUnionInfo() = default;

CTLQueryUnionInfo::CTLQueryUnionInfo(std::unique_ptr<CTLQueryInfo> query, int mode)
    : Query(std::move(query)), Mode(mode) {}

CTLQueryUnionInfo::CTLQueryUnionInfo(const CTLQueryUnionInfo& other)
    : Query(other.Query ? other.Query->Clone(0) : nullptr), Mode(other.Mode) {}

CTLQueryUnionInfo::~CTLQueryUnionInfo() = default;
