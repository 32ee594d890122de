// The on-disk layout of Access files, written once: the page kinds, the
// header page's offsets, the data page's header and slot flags, long-value
// references, usage maps and the catalog's object types and flags. Every
// decoder names these instead of writing the numbers again; FORMAT.md
// describes each in prose. Offsets are in bytes from the start of the page
// (or of the structure named); Jet 3 and Jet 4/ACE differ where a pair is
// given.
// Relies on: the standard library only. Constants only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet::layout {

// ---- pages -------------------------------------------------------------------
constexpr std::size_t kPageSizeJet3 = 2048; // Jet 3 (Access 97)
constexpr std::size_t kPageSizeJet4 = 4096; // Jet 4 and ACE

// Byte 0 of every page: its kind.
constexpr std::uint8_t kPageHeader = 0x00;     // page 0 only
constexpr std::uint8_t kPageData = 0x01;       // table rows and long values
constexpr std::uint8_t kPageTableDef = 0x02;   // table definition
constexpr std::uint8_t kPageIndexInner = 0x03; // index B-tree, inner node
constexpr std::uint8_t kPageIndexLeaf = 0x04;  // index B-tree, leaf
constexpr std::uint8_t kPageUsageMap = 0x05;   // page bitmap of a usage map

constexpr std::uint32_t kCatalogTdefPage = 2; // MSysObjects' definition is always here
constexpr std::uint32_t kMinPages = 3;        // header, a usage map page, the catalog

// ---- header page (page 0) --------------------------------------------------
constexpr std::size_t kHeaderMinBytes = 0x100;                   // a file shorter than this has no header
constexpr std::size_t kSignatureOffset = 0x04;                   // "Standard Jet DB", "Standard ACE DB", ...
constexpr std::size_t kVersionOffset = 0x14;                     // the version byte, one of
constexpr std::uint8_t kVersionJet3 = 0x00;                      // Access 97
constexpr std::uint8_t kVersionJet4 = 0x01;                      // Access 2000-2003
constexpr std::uint8_t kVersionAce12 = 0x02;                     // Access 2007
constexpr std::uint8_t kVersionAce14 = 0x03;                     // Access 2010
constexpr std::uint8_t kVersionAce15 = 0x04;                     // Access 2013
constexpr std::uint8_t kVersionAce16 = 0x05;                     // Access 2016
constexpr std::uint8_t kVersionAce17 = 0x06;                     // Access 2019 and later
constexpr std::size_t kHeaderMaskStart = 0x18;                   // from here the header is RC4-obscured ...
constexpr std::size_t kHeaderMaskJet3 = 126;                     // ... for this many bytes in Jet 3
constexpr std::size_t kHeaderMaskJet4 = 128;                     // ... and in Jet 4 / ACE
constexpr std::uint8_t kHeaderKey[4] = {0xC7, 0xDA, 0x39, 0x6B}; // the fixed RC4 key of that mask
constexpr std::size_t kSortOrderJet3 = 0x3A;                     // 2 bytes: default sort order (Jet 3)
constexpr std::size_t kCodePageOffset = 0x3C;                    // 2 bytes: code page of Jet 3 text
constexpr std::size_t kPageKeyOffset = 0x3E;      // 4 bytes: page encoding key, 0 = pages not encoded
constexpr std::size_t kPasswordOffset = 0x42;     // 20 bytes (Jet 3) or 20 UCS-2 units (Jet 4)
constexpr std::size_t kPasswordChars = 20;        // characters the password field holds
constexpr std::size_t kSortOrderJet4 = 0x6E;      // 4 bytes: default sort order (Jet 4 / ACE)
constexpr std::size_t kCreationDateOffset = 0x72; // 8 bytes: creation date; masks the Jet 4 password
// Encrypted ACE files (a nonzero page key): outside the mask, the size of
// the encryption info (2 bytes), then the info itself (crypto/OfficeEncryption.h).
constexpr std::size_t kEncryptionInfoOffset = 0x299;
constexpr std::size_t kEncryptionInfoStart = 0x29B;
// Fields of the header page Access fills in every file it makes; their
// meaning is not established, the values are those of every sample.
constexpr std::size_t kHeaderPagesField = 0x18; // 0x100, 0x101, then the first four definition pages
constexpr std::size_t kHeaderVersionTag = 0x98; // 4 bytes 0x654, then "4.0" (outside the mask)
constexpr std::size_t kHeaderPageTable = 0xE00; // Jet 4 / ACE: 256 16-bit words to the end of the page

// ---- data pages ------------------------------------------------------------
constexpr std::uint8_t kDataPageMarker = 0x01; // byte 1 of every data page Access writes
constexpr std::size_t kDataFreeSpace = 2;      // 2 bytes: free space on the page
constexpr std::size_t kDataOwner = 4;          // 4 bytes: definition page of the owning table
constexpr std::size_t kDataRowCountJet3 = 8;   // 2 bytes: number of row slots; the slots follow
constexpr std::size_t kDataRowCountJet4 = 12;
constexpr std::size_t kSlotSize = 2; // one slot word per row

// A slot word: the row's offset in the low 13 bits, flags above.
constexpr std::uint16_t kSlotOffsetMask = 0x1FFF;
constexpr std::uint16_t kSlotDeleted = 0x8000;  // deleted, or (alone) a moved row at its new place
constexpr std::uint16_t kSlotOverflow = 0x4000; // alone: the row moved; its data is a row pointer
constexpr std::uint16_t kSlotFlags = kSlotDeleted | kSlotOverflow;

constexpr int kMaxOverflowHops = 16; // a row moved more often than this is taken for a loop

// ---- table definition pages --------------------------------------------------
constexpr std::size_t kTdefNextPage = 4;   // 4 bytes: the definition's next page, 0 = last
constexpr std::size_t kTdefPageHeader = 8; // bytes of a continuation page left out when joining

// One column descriptor of a definition (Jet 3 / Jet 4 and ACE), as offsets
// into its entry (TdefLayout::columnEntry bytes). kNotStored marks a field
// the version lacks. Some bytes serve several fields: which one a
// descriptor holds follows from its type (Decimal, Text and Memo, complex).
constexpr std::size_t kNotStored = static_cast<std::size_t>(-1);
struct ColumnLayout {
    std::size_t type;             // 1 byte: the type code
    std::size_t magic;            // 4 bytes: Jet 4 / ACE: kTdefMagic, as Access writes it
    std::size_t number;           // 2 bytes: column number (stable; gaps where columns were dropped)
    std::size_t varIndex;         // 2 bytes: slot in the row's variable offset table
    std::size_t position;         // 2 bytes: the column's display position
    std::size_t sortOrder;        // 2 bytes: text sort order (Jet 4 / ACE: Text and Memo only)
    std::size_t codePage;         // 2 bytes: Jet 3 Text and Memo: the code page
    std::size_t precision;        // 1 byte: Decimal precision
    std::size_t scale;            // 1 byte: Decimal scale
    std::size_t complexId;        // 4 bytes: Jet 4 / ACE attachment and multi-value columns: their id
    std::size_t sortOrderVersion; // 1 byte: Jet 4 / ACE Text: 0 "General - Legacy", 1 General
    std::size_t flags;            // 1 byte: kColumnFixed ... kColumnHyperlink
    std::size_t extraFlags;       // 1 byte: Jet 4 / ACE: kColumnCompressedText, kColumnCalculated
    std::size_t fixedOffset;      // 2 bytes: offset in the row's fixed part
    std::size_t size;             // 2 bytes: length in bytes
};
constexpr ColumnLayout kColumnJet3{0,  kNotStored, 1,          3,  5,          7,  9, 9,
                                   10, kNotStored, kNotStored, 13, kNotStored, 14, 16};
constexpr ColumnLayout kColumnJet4{0, 1, 5, 7, 9, 11, kNotStored, 11, 12, 11, 14, 15, 16, 21, 23};

// Column descriptor flags (ColumnLayout::flags) and extra flags (ColumnLayout::extraFlags).
constexpr std::uint8_t kColumnFixed = 0x01;          // fixed length
constexpr std::uint8_t kColumnNullable = 0x02;       // "updatable" / can be null
constexpr std::uint8_t kColumnAutoLong = 0x04;       // auto-increment Long
constexpr std::uint8_t kColumnAutoGuid = 0x40;       // GUID set automatically
constexpr std::uint8_t kColumnHyperlink = 0x80;      // hyperlink Memo
constexpr std::uint8_t kColumnCompressedText = 0x01; // extra flags: compressed Unicode
constexpr std::uint8_t kColumnCalculated = 0xC0;     // extra flags: calculated column

// Physical index definitions: the per-column order byte and the index flags.
constexpr std::uint8_t kIndexColumnAscending = 0x01;
constexpr std::uint8_t kIndexUnique = 0x01;
constexpr std::uint8_t kIndexIgnoreNulls = 0x02;
constexpr std::uint8_t kIndexRequired = 0x08;
constexpr std::uint16_t kIndexColumnUnused = 0xFFFF; // an unused column slot of a physical index
// One physical index definition (Jet 3 / Jet 4 and ACE), as offsets into
// its entry (TdefLayout::realIndexDef bytes; the rest is not known).
struct PhysicalIndexLayout {
    std::size_t magic;    // 4 bytes: Jet 4 / ACE: kRealIndexMagic
    std::size_t columns;  // kIndexColumnSlots slots: 2-byte column number, 1-byte order
    std::size_t usageMap; // 4 bytes: row pointer to the usage map of the index's pages
    std::size_t rootPage; // 4 bytes: the root page of the index tree
    std::size_t flags;    // 1 byte: kIndexUnique, kIndexIgnoreNulls, kIndexRequired, kIndexFlagAlways
};
constexpr PhysicalIndexLayout kPhysicalIndexJet3{kNotStored, 0, 30, 34, 38};
constexpr PhysicalIndexLayout kPhysicalIndexJet4{0, 4, 34, 38, 46};
constexpr std::size_t kIndexColumnSlots = 10;   // column slots of a physical index
constexpr std::size_t kIndexColumnSlotSize = 3; // bytes of one slot; its order byte follows the number
// One logical index definition (Jet 3 / Jet 4 and ACE), as offsets into its
// entry (TdefLayout::logicalIndexDef bytes).
struct LogicalIndexLayout {
    std::size_t magic;          // 4 bytes: Jet 4 / ACE: kTdefMagic
    std::size_t number;         // 4 bytes: the index number
    std::size_t physicalIndex;  // 4 bytes: the physical index it uses
    std::size_t relatedSide;    // 1 byte: foreign keys: kRelatedPrimarySide or kRelatedForeignSide
    std::size_t relatedIndex;   // 4 bytes: the related table's logical index, -1 when no foreign key
    std::size_t relatedTdef;    // 4 bytes: the related table's definition page
    std::size_t cascadeUpdates; // 1 byte: kCascade
    std::size_t cascadeDeletes; // 1 byte: kCascade, kCascadeNull
    std::size_t kind;           // 1 byte: kIndexPrimaryKey, kIndexForeignKey, else 0
};
constexpr LogicalIndexLayout kLogicalIndexJet3{kNotStored, 0, 4, 8, 9, 13, 17, 18, 19};
constexpr LogicalIndexLayout kLogicalIndexJet4{0, 4, 8, 12, 13, 17, 21, 22, 23};
// Logical index definitions: the kind and the cascade bytes.
constexpr std::uint8_t kIndexPrimaryKey = 0x01;
constexpr std::uint8_t kIndexForeignKey = 0x02;
constexpr std::uint8_t kCascade = 0x01;     // cascade updates / deletes
constexpr std::uint8_t kCascadeNull = 0x02; // deletes: cascade to NULL (unconfirmed)

// The definition block, as offsets into the joined definition pages (Jet 3 / Jet 4 and ACE).
struct TdefLayout {
    std::size_t rowCount;        // 4 bytes: stored row count
    std::size_t autoNumber;      // 4 bytes: next autonumber value
    std::size_t tableType;       // 1 byte: 0x4E user table, 0x53 system table
    std::size_t maxColumns;      // 2 bytes: highest column count a row can have
    std::size_t varColumns;      // 2 bytes: number of variable-length columns
    std::size_t columns;         // 2 bytes: number of columns
    std::size_t logicalIndexes;  // 4 bytes: number of logical indexes
    std::size_t realIndexes;     // 4 bytes: number of physical indexes
    std::size_t usedPages;       // 4 bytes: row pointer to the table's usage map
    std::size_t freeSpaceMap;    // 4 bytes: row pointer to its free-space usage map
    std::size_t realIndexStart;  // where the physical index counters start
    std::size_t realIndexEntry;  // bytes of one physical index counter
    std::size_t columnEntry;     // bytes of one column descriptor
    std::size_t nameLengthSize;  // bytes of a name's length
    std::size_t realIndexDef;    // bytes of one physical index definition
    std::size_t logicalIndexDef; // bytes of one logical index definition
};
constexpr TdefLayout kTdefJet3{12, 16, 20, 21, 23, 25, 27, 31, 35, 39, 43, 8, 18, 1, 39, 20};
constexpr TdefLayout kTdefJet4{16, 20, 40, 41, 43, 45, 47, 51, 55, 59, 63, 12, 25, 2, 52, 28};
constexpr std::size_t kMaxNameChars = 64; // longest name of a table, column or index, in characters

// Writing Jet 4 / ACE definitions: the fields the reader passes over, as
// Access fills them (checked on sample files; their meaning is not known).
constexpr std::uint32_t kTdefMagic = 1625; // bytes 12-15 of the block; also opens columns and logical indexes
constexpr std::uint32_t kRealIndexMagic = 1923;  // opens a physical index definition
constexpr std::size_t kTdefLength = 8;           // 4 bytes: where the definition ends (from the page start)
constexpr std::size_t kTdefAutoIncrement = 24;   // 4 bytes: 1 in every sample
constexpr std::size_t kTdefFreeMap = 59;         // 4 bytes: row pointer to the free-space usage map
constexpr std::size_t kTdefPadding = 8;          // zero bytes Access leaves after the definition
constexpr std::uint8_t kTableUser = 0x4E;        // table type byte: user table
constexpr std::uint8_t kTableSystem = 0x53;      // table type byte: system table
constexpr std::uint8_t kColumnSystemFlag = 0x10; // set on every column of the engine-made system tables
constexpr std::uint8_t kColumnSecurityId = 0x20; // set on their security-id columns (Owner, SID) only
constexpr std::uint16_t kGeneralSortOrder = 0x0409; // "General" text order (1033)
constexpr std::uint8_t kIndexFlagAlways = 0x80;     // set on every Jet 4 / ACE physical index
constexpr std::uint8_t kNoCascade = 0x04;           // the cascade bytes of an index that is no foreign key
constexpr std::uint8_t kRelatedPrimarySide = 0x01;  // foreign-key index of the referenced table
constexpr std::uint8_t kRelatedForeignSide = 0x02;  // foreign-key index of the referencing table

// ---- index pages (0x03 inner, 0x04 leaf; Jet 3 / Jet 4 and ACE) ---------------
// table/IndexPage.h owns this layout: every other file reads and edits index
// pages through IndexPageImage.
struct IndexPageLayout {
    std::size_t freeSpace;        // 2 bytes: free bytes on the page
    std::size_t owner;            // 4 bytes: definition page of the owning table
    std::size_t prev;             // 4 bytes: previous page on the same level
    std::size_t next;             // 4 bytes: next page on the same level
    std::size_t tail;             // 4 bytes: inner pages: the last child, which no entry names
    std::size_t prefixLength;     // length of the prefix all entries share
    std::size_t prefixLengthSize; // its bytes: 1 in Jet 3 (the next byte marks inner pages), else 2
    std::size_t innerMark;        // 1 byte: 1 on inner pages, 0 on leaves (written, not relied on)
    std::size_t mask;             // the entry bitmap
    std::size_t maskSize;         // its bytes; the entries follow it
};
constexpr IndexPageLayout kIndexJet3{2, 4, 8, 12, 16, 20, 1, 21, 22, 226};
constexpr IndexPageLayout kIndexJet4{2, 4, 12, 16, 20, 24, 2, 26, 27, 453};
constexpr std::uint8_t kIndexPageMarker = 0x01; // byte 1 of every index page Access writes
// An entry: its key, the row pointer (3 bytes page, 1 byte row, big-endian),
// on inner pages then the child page (4 bytes, big-endian).
constexpr std::size_t kIndexRowPointerSize = 4;
constexpr std::size_t kIndexChildSize = 4;

// ---- long values (Memo, OLE) -------------------------------------------------
constexpr std::size_t kLongValueRefSize = 12; // the reference a row holds
constexpr std::uint32_t kLongValueLengthMask = 0x3FFFFFFF;
constexpr std::size_t kLongValuePointer = 4;          // 4 bytes: row pointer of the data
constexpr std::uint8_t kLongValueKindMask = 0xC0;     // in byte 3 of the reference
constexpr std::uint8_t kLongValueInline = 0x80;       // the data follows the reference
constexpr std::uint8_t kLongValueSingleRow = 0x40;    // the data is one row
constexpr std::uint8_t kLongValueChain = 0x00;        // rows chained by a leading row pointer
constexpr std::uint32_t kLongValueOwner = 0x4C41564C; // owner field of a long-value page: "LVAL"
constexpr std::size_t kLongValueInlineMax = 64;       // longest value Access keeps in the row
constexpr std::size_t kLongValueRowMax = 4076;        // longest long-value row (Jet 4 / ACE)
constexpr std::size_t kLongValueChainLink = 4;        // a chain row's leading pointer to the next
// The definition's list of long-value column page maps (Jet 4 / ACE): per
// column its number (2 bytes), owned-pages and free-space map pointers; the
// list ends with kLongValueMapsEnd.
constexpr std::size_t kLongValueMapEntry = 10;
constexpr std::size_t kLongValueMapColumn = 0;      // 2 bytes: the column number
constexpr std::size_t kLongValueMapOwned = 2;       // 4 bytes: row pointer to the owned-pages map
constexpr std::size_t kLongValueMapFree = 6;        // 4 bytes: row pointer to the free-space map
constexpr std::uint16_t kLongValueMapsEnd = 0xFFFF; // the column number ending the list

// ---- usage maps --------------------------------------------------------------
constexpr std::uint8_t kUsageMapInline = 0x00;     // first page number, then the bitmap
constexpr std::uint8_t kUsageMapReference = 0x01;  // a list of usage map pages
constexpr std::size_t kUsageMapPageBitmap = 4;     // where a usage map page's bitmap starts
constexpr std::uint8_t kUsageMapPageMarker = 0x01; // byte 1 of a usage map page
constexpr std::size_t kUsageMapInlineStart = 1;    // inline map: 4 bytes, the first page it covers
constexpr std::size_t kUsageMapInlineBitmap = 5;   // inline map: where its bitmap starts
constexpr std::size_t kUsageMapInlineRow = 69; // a new inline map row as Access writes it: 64 bytes of bits
constexpr std::size_t kUsageMapReferences = 1; // reference map: 4-byte usage map page numbers
constexpr std::uint32_t kGlobalMapPage = 1;    // the free-page map: row 0 of page 1 (Jet 4 / ACE)
constexpr std::uint32_t kGlobalMapRow = 0;

// ---- catalog (MSysObjects) -----------------------------------------------------
constexpr std::int32_t kRootContainerId = 0x0F000000;     // parent of the container objects
constexpr int kObjectTable = 1;                           // local table
constexpr int kObjectOdbcLink = 4;                        // ODBC link (no local data)
constexpr int kObjectQuery = 5;                           // saved query
constexpr int kObjectLinkedTable = 6;                     // table in another Access file
constexpr int kObjectRelationship = 8;                    // a relationship's entry (Relationships container)
constexpr std::uint32_t kObjectSystemFlags = 0x80000002u; // either bit marks a system table
constexpr std::uint32_t kObjectIdPageMask = 0x00FFFFFF;   // a table's Id holds its tdef page
constexpr std::uint32_t kQueryKindMask = 0xF0;            // Flags of a saved query: its kind, one of
constexpr std::uint32_t kQuerySelect = 0x00;
constexpr std::uint32_t kQueryCrosstab = 0x10;
constexpr std::uint32_t kQueryDelete = 0x20;
constexpr std::uint32_t kQueryUpdate = 0x30;
constexpr std::uint32_t kQueryAppend = 0x40;
constexpr std::uint32_t kQueryMakeTable = 0x50;
constexpr std::uint32_t kQueryDataDefinition = 0x60;
constexpr std::uint32_t kQueryPassThrough = 0x70;
constexpr std::uint32_t kQueryUnion = 0x80;

// ---- relationships (MSysRelationships grbit) -------------------------------------
constexpr std::uint32_t kRelationOneToOne = 0x00000001;
constexpr std::uint32_t kRelationNotEnforced = 0x00000002;
constexpr std::uint32_t kRelationInherited = 0x00000004; // between linked tables, kept by their own file
constexpr std::uint32_t kRelationCascadeUpdates = 0x00000100;
constexpr std::uint32_t kRelationCascadeDeletes = 0x00001000;
constexpr std::uint32_t kRelationCascadeNull = 0x00002000;
constexpr std::uint32_t kRelationLeftJoin = 0x01000000;
constexpr std::uint32_t kRelationRightJoin = 0x02000000;

// ---- property blobs (LvProp) -------------------------------------------------------
constexpr std::size_t kPropertyChunkHead = 6;     // 4-byte length, 2-byte kind
constexpr std::uint16_t kPropertyNames = 0x80;    // chunk of property names
constexpr std::uint16_t kPropertyBlockMax = 0x02; // kinds 0x00-0x02: a block of values
constexpr std::size_t kPropertyRecordHead = 8;    // length, DDL flag, type, name index, value length

} // namespace jet::layout
