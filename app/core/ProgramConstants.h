// The program's names: its title (also the name of its settings file and
// of its data folder), its maker, its file stem and its version, and the
// session-file version it writes.
#pragma once

namespace quillon {

inline constexpr char16_t kProductTitle[] = u"Mirrant x64 for MS Access & MS SQL";
inline constexpr char16_t kMaker[] = u"Vorlane Technologies";
inline constexpr char16_t kProgramStem[] = u"Quillon";
inline constexpr char kProgramStemUtf8[] = "Quillon"; // the prefix of the program's own lines
inline constexpr char16_t kVersionText[] = u"4.1.7";
inline constexpr int kSessionVersionHi = 4;
inline constexpr int kSessionVersionLo = 1;

} // namespace quillon
