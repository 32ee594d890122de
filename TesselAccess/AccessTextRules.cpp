// Text rules of the Access descriptions (see AccessTextRules.h).
#include "AccessTextRules.h"

using tl::IsOneOf;

namespace accesstext {
namespace {

// Only ASCII letters and '_' may start a name, so a leading digit or a non-ASCII letter makes
// IsFunctionCall false.
bool IsIdentifierStart(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool IsIdentifierPart(char16_t c) {
    return IsIdentifierStart(c) || (c >= u'0' && c <= u'9');
}

} // namespace

bool HasAnyOf(const CString& name, const CString& characters) {
    // An empty list gives false without searching.
    return !characters.IsEmpty() && name.FindOneOf(characters) >= 0;
}

CString StripQuotes(const CString& text) {
    const int n = text.GetLength();
    // A text shorter than two characters cannot hold a pair, so a lone quote stays as it is.
    if (n < 2) return text;
    const char16_t quote = text[0];
    if ((quote != u'"' && quote != u'\'') || text[n - 1] != quote) return text;
    CString inner = text.Mid(1, n - 2);
    // With quote ' the pair '' becomes one ', so 'it''s' gives it's.
    const char16_t doubled[] = {quote, quote, 0};
    const char16_t single[] = {quote, 0};
    inner.Replace(CString(doubled), CString(single));
    return inner;
}

CString StripHashes(const CString& text) {
    const int n = text.GetLength();
    if (n >= 2 && text[0] == u'#' && text[n - 1] == u'#') return text.Mid(1, n - 2);
    return text;
}

bool IsFunctionCall(const CString& text) {
    CString t = text;
    t.Trim();
    int i = 0;
    // At most one '=' is skipped, then any blanks before the name.
    if (t[i] == u'=') ++i;
    while (t[i] == u' ')
        ++i;
    if (!IsIdentifierStart(t[i])) return false;
    while (IsIdentifierPart(t[i]))
        ++i;
    while (t[i] == u' ')
        ++i;
    // Only the name, the '(' after it and a closing ')' at the end are checked; the arguments are
    // not read.
    return t[i] == u'(' && t[t.GetLength() - 1] == u')';
}

CString BooleanWord(const CString& text) {
    CString t = text;
    t.Trim();
    if (t[0] == u'=') {
        // Trimmed again so that "= Yes" also gives "1".
        t = t.Mid(1);
        t.Trim();
    }
    if (IsOneOf(t, {u"Yes", u"True", u"On"})) return CString(u"1");
    if (IsOneOf(t, {u"No", u"False", u"Off"})) return CString(u"0");
    return CString();
}

} // namespace accesstext
