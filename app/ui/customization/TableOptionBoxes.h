// TableOptionBoxes: the per-table options that the Tables and Table pages
// of the customization step show as check boxes - which box of each page
// edits which option of CTLTableInfo, through its getter and setter.
//
// Relies on CTLTableInfo. Guarantees: one row per option, in the order the
// pages list them; the setters are the model's, so its own rules (an option
// that needs another, a database that overwrites) apply to every click.
#pragma once

#include "CTLTableInfo.h"

#include <array>

struct TableOptionBox {
    int tablesBox; // the three-state box of the Tables page
    int tableBox;  // the box of the Table page
    int (CTLTableInfo::*get)() const;
    void (CTLTableInfo::*set)(int);
};

// The ids of the boxes that other rules name.
namespace table_boxes {
// Tables page
inline constexpr int kAllOverwrite = 1751;
inline constexpr int kAllCopyStructure = 1753;
inline constexpr int kAllCopyIndexes = 1754;
inline constexpr int kAllCopyForeignKeys = 1755;
inline constexpr int kAllModifyFields = 1756;
inline constexpr int kAllModifyIndexes = 1757;
inline constexpr int kAllModifyForeignKeys = 1758;
inline constexpr int kAllCopyData = 1759;
inline constexpr int kAllSyncInsert = 1760;
inline constexpr int kAllSyncUpdate = 1761;
inline constexpr int kAllSyncDrop = 1762;
inline constexpr int kAllTruncate = 2906;
// Table page
inline constexpr int kOverwrite = 1701;
inline constexpr int kCopyStructure = 1703;
inline constexpr int kCopyIndexes = 1704;
inline constexpr int kCopyForeignKeys = 1705;
inline constexpr int kModifyFields = 1706;
inline constexpr int kModifyIndexes = 1707;
inline constexpr int kModifyForeignKeys = 1708;
inline constexpr int kCopyData = 1709;
inline constexpr int kSyncUpdate = 1710;
inline constexpr int kSyncInsert = 1711;
inline constexpr int kSyncDrop = 1712;
inline constexpr int kTruncate = 2842;
} // namespace table_boxes

inline constexpr std::array<TableOptionBox, 12> kTableOptionBoxes = {{
    {table_boxes::kAllCopyStructure, table_boxes::kCopyStructure, &CTLTableInfo::GetCopyStructure,
     &CTLTableInfo::SetCopyStructure},
    {table_boxes::kAllCopyIndexes, table_boxes::kCopyIndexes, &CTLTableInfo::GetCopyIndexes,
     &CTLTableInfo::SetCopyIndexes},
    {table_boxes::kAllCopyForeignKeys, table_boxes::kCopyForeignKeys, &CTLTableInfo::GetCopyForeignKeys,
     &CTLTableInfo::SetCopyForeignKeys},
    {table_boxes::kAllOverwrite, table_boxes::kOverwrite, &CTLTableInfo::GetOverwriteTable,
     &CTLTableInfo::SetOverwriteTable},
    {table_boxes::kAllModifyFields, table_boxes::kModifyFields, &CTLTableInfo::GetModifyFields,
     &CTLTableInfo::SetModifyFields},
    {table_boxes::kAllModifyIndexes, table_boxes::kModifyIndexes, &CTLTableInfo::GetModifyIndexes,
     &CTLTableInfo::SetModifyIndexes},
    {table_boxes::kAllModifyForeignKeys, table_boxes::kModifyForeignKeys, &CTLTableInfo::GetModifyForeignKeys,
     &CTLTableInfo::SetModifyForeignKeys},
    {table_boxes::kAllCopyData, table_boxes::kCopyData, &CTLTableInfo::GetCopyData,
     &CTLTableInfo::SetCopyData},
    {table_boxes::kAllTruncate, table_boxes::kTruncate, &CTLTableInfo::GetTruncateTable,
     &CTLTableInfo::SetTruncateTable},
    {table_boxes::kAllSyncInsert, table_boxes::kSyncInsert, &CTLTableInfo::GetSyncInsert,
     &CTLTableInfo::SetSyncInsert},
    {table_boxes::kAllSyncUpdate, table_boxes::kSyncUpdate, &CTLTableInfo::GetSyncUpdate,
     &CTLTableInfo::SetSyncUpdate},
    {table_boxes::kAllSyncDrop, table_boxes::kSyncDrop, &CTLTableInfo::GetSyncDrop,
     &CTLTableInfo::SetSyncDrop},
}};

// The row whose box on the given page (tablesBox or tableBox) has the id;
// null when none has.
inline const TableOptionBox* FindTableOptionBox(int id, int TableOptionBox::*page) {
    for (const TableOptionBox& box : kTableOptionBoxes)
        if (box.*page == id) return &box;
    return nullptr;
}
