// CFieldObject: one column that a query reads, as the pair (source table,
// source field).
//
// Relies on CString only. SrcTable is the source name of the table or query
// and may be empty; SrcField is the column's source name, "*" for all
// columns. A plain value; copies carry every member.
#pragma once

#include "CString.h"

class CFieldObject {
public:
    CFieldObject() = default;
    CFieldObject(const CString& srcTable, const CString& srcField) : SrcTable(srcTable), SrcField(srcField) {}

    CString SrcTable;
    CString SrcField;
};
