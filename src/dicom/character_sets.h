#pragma once
// Text of a data set in the character set its Specific Character Set (0008,0005) names, as
// UTF-8: the single-byte ISO 8859 parts and UTF-8 itself.
#include <string>
#include <string_view>

namespace dicom {

enum class CharacterSet {
  Default,  // nothing named, or ISO_IR 6
  Latin1,   // ISO_IR 100
  Latin2, Latin3, Latin4, Cyrillic, Arabic, Greek, Hebrew, Latin5, Latin9,
  Utf8,     // ISO_IR 192
  Unknown,  // a set we do not convert (the code-extension forms, the multi-byte sets)
};

// The set of a (0008,0005) value; its first value counts.
CharacterSet CharacterSetOf(std::string_view specificCharacterSet);

// The bytes of a text value as UTF-8. Characters a part lacks become U+FFFD. Without a named set,
// valid UTF-8 is kept and other bytes above 0x7F are read as Latin-1, as files of older programs
// write Swedish names; an unknown set passes its bytes as they are.
std::string TextToUtf8(std::string_view bytes, CharacterSet set);

}  // namespace dicom
