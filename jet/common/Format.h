// The file format generations the engine reads, from the version byte of the
// header page. Relies on: the standard library only.
#pragma once

#include <cstdint>

namespace jet {

// File format generation, from the version byte of the header page.
enum class Format {
    Jet3,  // Access 97, 2K pages, single-byte text
    Jet4,  // Access 2000-2003 .mdb, 4K pages, UCS-2 text
    Ace12, // Access 2007 .accdb
    Ace14, // Access 2010
    Ace15, // Access 2013
    Ace16, // Access 2016
    Ace17, // Access 2019 and later
};
const char* formatName(Format f);

} // namespace jet
