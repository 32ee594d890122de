// CTLQueryUnionInfo: one union member of a query.
//
// Relies on CTLQueryInfo, known here by declaration only. A member owns its
// query and a copy clones it; Mode is carried and not read by the model.
// One thread at a time.
#pragma once

#include <memory>

class CTLQueryInfo;

class CTLQueryUnionInfo {
public:
    CTLQueryUnionInfo();
    explicit CTLQueryUnionInfo(std::unique_ptr<CTLQueryInfo> query, int mode = 0);
    CTLQueryUnionInfo(const CTLQueryUnionInfo& other);
    CTLQueryUnionInfo& operator=(const CTLQueryUnionInfo&) = delete;
    ~CTLQueryUnionInfo();

    std::unique_ptr<CTLQueryInfo> Query;
    int Mode = 0;
};
