// HistoryMarker: the session mark that keeps applied history from echoing.
//
// A connection that replays changes taken from another database sets this
// value as its CONTEXT_INFO for the time of those writes; the history
// triggers the driver creates (a_i_, a_u_, a_d_) return at once when the
// session carries it, so the replayed rows are not recorded a second time.
// The triggers compare the first kHistoryMarkerBytes bytes only: SQL Server
// pads a shorter CONTEXT_INFO with zeros, and NULL (never set) never
// matches. Constants only; no state.
#pragma once

namespace mssql {

// "TESSELH1" in ASCII: fixed, so triggers created by one build are honoured
// by every other.
inline constexpr char16_t kHistoryMarkerHex[] = u"0x54455353454C4831";
inline constexpr int kHistoryMarkerBytes = 8;

// Statements that set and clear the mark on a session (no parameters).
inline constexpr char16_t kSetHistoryMarkerSql[] = u"SET CONTEXT_INFO 0x54455353454C4831";
inline constexpr char16_t kClearHistoryMarkerSql[] = u"SET CONTEXT_INFO 0x";

// The test a trigger body starts with; true while the mark is set.
inline constexpr char16_t kHistoryMarkerTestSql[] =
    u"CONVERT(BINARY(8), CONTEXT_INFO()) = 0x54455353454C4831";

} // namespace mssql
