// KeyFragment: the text that names one row of a table by its key in the
// history table of the trigger mode: for each key field, in key order,
// "<name>value</name>", without separators, enclosing element or
// declaration. Names are written as they are; values escape the ampersand,
// the less-than and the greater-than sign as "&amp;", "&lt;" and "&gt;".
//
// This is the one writer of that text: the engine and the SQL Server
// drivers' triggers both build on it, and a stored fragment is matched
// against a written one as plain text, so the two must agree byte for byte.
//
// The reader is exact: it takes the text as a run of "<name>value</name>"
// pairs, keeps every character of a value (spaces, CR LF, any text such as
// "_5_5_5_") and decodes only the three entities above. A name may hold any
// character but '<' and '>' (a digit first, '#', '(' ...), so names that
// are no XML names read back too; keys with '<' or '>' in a column name are
// refused where triggers are made. No state; any thread.
#pragma once

#include "CString.h"

#include <optional>
#include <vector>

namespace tl {

// The characters a fragment value escapes, in the order the replacements
// are made (the ampersand first, so no entity is escaped twice).
struct FragmentEscape {
    char16_t Character;
    const char16_t* Entity;
};
inline constexpr FragmentEscape kFragmentEscapes[] = {{u'&', u"&amp;"}, {u'<', u"&lt;"}, {u'>', u"&gt;"}};

struct KeyFragmentElement {
    CString Name;
    CString Value;
};

// The value with the three characters escaped.
CString EscapeFragmentValue(const CString& value);

// "<name>value</name>" for each pair in order; a NULL value (nullopt) is
// written as an empty element.
CString WriteKeyFragment(const std::vector<CString>& names,
                         const std::vector<std::optional<CString>>& values);

// Whether a column name can stand in a fragment that reads back exactly.
bool IsFragmentName(const CString& name);

// The elements of a fragment in order; nullopt when the text is not a run
// of "<name>value</name>" pairs (a close that does not repeat its name, a
// '&' that is none of the three entities, text outside an element). An
// empty text gives no elements.
std::optional<std::vector<KeyFragmentElement>> ReadKeyFragment(const CString& text);

} // namespace tl
