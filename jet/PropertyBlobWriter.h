// Property blobs written (LvProp of MSysObjects): the properties of a table
// and of its columns - the ones a new table's columns are made with
// (DefaultValue, Required, AllowZeroLength, Description) and any other
// already held as stored bytes - encoded as the property reader
// (PropertyBlob.cpp) reads them and as Access stores them: the "MR2"
// signature, one chunk of property names, then one block of values for the
// table (kind 0, stored without a name) and one per column (kind 1).
// Relies on: Property (TableDef.h), Value, FileLayout.
// Guarantees: pure encoding. A value its declared type cannot hold, or a
// block or record past the 16-bit lengths of the format, is refused with
// ErrorKind::InvalidArgument.
#pragma once

#include "common/Value.h"
#include "table/TableDef.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jet {

struct PropertyBlock {
    std::string name; // the column's name; ignored for the table's block
    bool table = false;
    std::vector<Property> properties; // name, dataType, ddlFlag, value (raw is made from value)
};

// A property as a column or table carries it: `type` the column type code
// it is stored under (Text 0x0A, Memo 0x0C, Boolean 0x01, Byte, Integer,
// Long, ...); `ddl` marks properties set through data definition, as Access
// marks DefaultValue, Required, AllowZeroLength and Description.
Property makeProperty(std::string name, std::uint8_t type, Value value, bool ddl = true);

// The properties a new column is made with, in Access's order, each only
// when given: DefaultValue (its expression text, verbatim), Required,
// AllowZeroLength (Text and Memo columns), Description.
std::vector<Property> columnProperties(const Column& column, const std::optional<std::string>& defaultValue,
                                       bool required, bool allowZeroLength,
                                       const std::optional<std::string>& description);

// The blob holding `blocks`; empty when no block has a property.
std::vector<std::uint8_t> encodePropertyBlob(const std::vector<PropertyBlock>& blocks);

} // namespace jet
