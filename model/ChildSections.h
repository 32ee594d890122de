// ChildSections: how the model saves and loads a list of child objects as
// numbered sub-sections of a serializer section (the fields, indexes and
// foreign keys of a table, the tables and queries of a database, the
// conditions of a filter). Internal to the model library.
//
// Relies on CTLSerializer only; what a child writes or reads of itself is
// the caller's, passed in as a function. Writing numbers the children from 1
// in list order and skips empty entries. Reading takes every sub-section in
// the order the serializer lists them, whatever its name; a child the caller
// cannot make (nullptr) skips its section. A child is handed over only after
// it has read itself, so a read that throws leaves the children read before
// it and loses only the one that failed; the serializer's exception reaches
// the caller.
#pragma once

#include "CTLSerializer.h"

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace tl::sections {

// Writes each child into a new sub-section of the current section, named by
// format ("Field%d") and the child's number; write(child) fills it.
template <typename T, typename Write>
void WriteNumbered(CTLSerializer* serializer, const char16_t* format,
                   const std::vector<std::unique_ptr<T>>& list, Write write) {
    int number = 0;
    for (const auto& child : list) {
        if (!child) continue;
        CString name;
        name.Format(format, ++number);
        serializer->OpenSection(name, 1);
        write(*child);
        serializer->CloseSection();
    }
}

// Reads every sub-section of the current section as one child: make() gives
// a new child (raw, owned by the caller) or nullptr, read(child) fills it
// inside its sub-section and add(std::unique_ptr) takes it.
template <typename Make, typename Read, typename Add>
void ReadEach(CTLSerializer* serializer, Make make, Read read, Add add) {
    using Child = std::remove_pointer_t<decltype(make())>;
    // The list belongs to the serializer and the children's reads rebuild it.
    const CStringList names = *serializer->GetSectionNames();
    for (const CString& name : names) {
        std::unique_ptr<Child> child(make());
        if (!child) continue;
        serializer->OpenSection(name, 0);
        read(*child);
        serializer->CloseSection();
        add(std::move(child));
    }
}

// WriteNumbered inside a new section of that name, which replaces any
// section of the same name left from an earlier save.
template <typename T, typename Write>
void WriteSection(CTLSerializer* serializer, const CString& section, const char16_t* format,
                  const std::vector<std::unique_ptr<T>>& list, Write write) {
    serializer->OpenSection(section, 1);
    WriteNumbered(serializer, format, list, write);
    serializer->CloseSection();
}

// ReadEach inside the existing section of that name; a missing section is
// the serializer's failure.
template <typename Make, typename Read, typename Add>
void ReadSection(CTLSerializer* serializer, const CString& section, Make make, Read read, Add add) {
    serializer->OpenSection(section, 0);
    ReadEach(serializer, make, read, add);
    serializer->CloseSection();
}

} // namespace tl::sections
