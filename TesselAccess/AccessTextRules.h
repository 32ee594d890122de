// AccessTextRules: small text rules shared by the Access descriptions: name
// checks and the default-expression forms of the catalog (quoted texts, date
// literals, function calls, boolean words). Lists of names read without
// regard to case are tl::IsOneOf (CString.h).
//
// Relies only on CString. Pure functions.
#pragma once

#include "CString.h"

namespace accesstext {

// The longest name an Access object may have.
inline constexpr int kMaxNameLength = 64;

// True when the name holds one of the characters (none for an empty list).
bool HasAnyOf(const CString& name, const CString& characters);

// Removes one pair of enclosing quotes (" or ') and undoubles the quote
// inside, as the catalog writes a text literal; any other text is returned
// as it stands.
CString StripQuotes(const CString& text);

// Removes one pair of enclosing '#' of a date literal.
CString StripHashes(const CString& text);

// True for a call of a named function as the whole expression, with or
// without a leading '=': Now(), Date(), =GenGUID(), Format(Date(),"yyyy").
bool IsFunctionCall(const CString& text);

// "1" for Yes, True and On, "0" for No, False and Off (letter case and
// blanks around ignored, a leading '=' allowed); "" for any other text.
CString BooleanWord(const CString& text);

} // namespace accesstext
