/*
 * Keeps a data set's elements in a map keyed by tag, together with the helpers the reader and the
 * count rely on: tag text for messages, a small sorted VR dictionary, VR classes and padding
 * trimming. SetValue adds elements with the dictionary's VR, or UN when the tag is unknown. Put
 * stores whole elements as read, and Get hands back a pointer into the map. GetIntValue parses the
 * first of several values, refusing anything that is not a whole 32-bit number.
 */
#include "dicom/data_set.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "dicom/codec.h"

namespace dicom {

std::string TagText(Tag tag) {
  // Sixteen bytes hold the eleven characters of "(gggg,eeee)" plus the NUL, since both halves are
  // 16-bit and print in at most four hex digits.
  char text[16];
  std::snprintf(text, sizeof text, "(%04x,%04x)", GroupOf(tag), ElementOf(tag));
  return text;
}

namespace {

struct DictionaryEntry {
  Tag tag;
  const char* vr;
};

// Sorted by tag.
constexpr DictionaryEntry kDictionary[] = {
    {0x00000000, "UL"}, {0x00000002, "UI"}, {0x00000003, "UI"}, {0x00000100, "US"},
    {0x00000110, "US"}, {0x00000120, "US"}, {0x00000600, "AE"}, {0x00000700, "US"},
    {0x00000800, "US"}, {0x00000900, "US"}, {0x00000901, "AT"}, {0x00000902, "LO"},
    {0x00001000, "UI"}, {0x00001001, "UI"}, {0x00001020, "US"}, {0x00001021, "US"},
    {0x00001022, "US"}, {0x00001023, "US"},
    {0x00080005, "CS"}, {0x00080008, "CS"}, {0x00080012, "DA"}, {0x00080013, "TM"},
    {0x00080016, "UI"}, {0x00080018, "UI"}, {0x00080020, "DA"}, {0x00080021, "DA"},
    {0x00080022, "DA"}, {0x00080023, "DA"}, {0x00080030, "TM"}, {0x00080031, "TM"},
    {0x00080032, "TM"}, {0x00080033, "TM"}, {0x00080050, "SH"}, {0x00080052, "CS"},
    {0x00080054, "AE"}, {0x00080056, "CS"}, {0x00080060, "CS"}, {0x00080061, "CS"},
    {0x00080062, "UI"}, {0x00080064, "CS"}, {0x00080070, "LO"}, {0x00080080, "LO"},
    {0x00080090, "PN"}, {0x00081030, "LO"}, {0x0008103E, "LO"}, {0x00081090, "LO"},
    {0x00081140, "SQ"}, {0x00081150, "UI"}, {0x00081155, "UI"}, {0x00082112, "SQ"},
    {0x00100010, "PN"}, {0x00100020, "LO"}, {0x00100021, "LO"}, {0x00100030, "DA"},
    {0x00100040, "CS"}, {0x00101010, "AS"}, {0x00104000, "LT"},
    {0x00180015, "CS"}, {0x00181000, "LO"}, {0x00181020, "LO"}, {0x00185101, "CS"},
    {0x0020000D, "UI"}, {0x0020000E, "UI"}, {0x00200010, "SH"}, {0x00200011, "IS"},
    {0x00200013, "IS"}, {0x00200020, "CS"}, {0x00200032, "DS"}, {0x00200037, "DS"},
    {0x00200052, "UI"}, {0x00201200, "IS"}, {0x00201202, "IS"}, {0x00201204, "IS"},
    {0x00201206, "IS"}, {0x00201208, "IS"}, {0x00201209, "IS"}, {0x00280002, "US"},
    {0x00280004, "CS"}, {0x00280006, "US"}, {0x00280008, "IS"}, {0x00280010, "US"},
    {0x00280011, "US"}, {0x00280030, "DS"}, {0x00280100, "US"}, {0x00280101, "US"},
    {0x00280102, "US"}, {0x00280103, "US"}, {0x00281050, "DS"}, {0x00281051, "DS"},
    {0x00281052, "DS"}, {0x00281053, "DS"}, {0x00282110, "CS"}, {0x00400275, "SQ"},
    {0x7FE00010, "OW"},
};

}  // namespace

const char* DictionaryVr(Tag tag) {
  // Element 0000 of any group is its group length, so a tag such as (0009,0000) reads as UL even
  // though no entry lists it.
  if (ElementOf(tag) == 0) return "UL";  // group lengths
  const auto* end = std::end(kDictionary);
  // The binary search needs kDictionary in ascending tag order; an entry out of order can make
  // other tags unfindable.
  const auto* found = std::lower_bound(std::begin(kDictionary), end, tag,
                                       [](const DictionaryEntry& e, Tag t) { return e.tag < t; });
  // An unknown tag gets "" rather than null, so callers test *vr, as SetValue does.
  return found != end && found->tag == tag ? found->vr : "";
}

bool IsNumericVr(const std::string& vr) {
  return vr == "US" || vr == "UL" || vr == "SS" || vr == "SL" || vr == "FL" || vr == "FD" ||
         vr == "AT" || vr == "SV" || vr == "UV";
}

bool IsBulkVr(const std::string& vr) {
  return vr == "OB" || vr == "OW" || vr == "OF" || vr == "OD" || vr == "OL" || vr == "OV" ||
         vr == "UN";
}

std::string TrimValue(const std::string& vr, std::string_view raw) {
  auto isPad = [](char c) { return c == ' ' || c == '\0'; };
  size_t end = raw.size();
  while (end > 0 && isPad(raw[end - 1])) --end;
  size_t begin = 0;
  const bool keepLeading = vr == "LT" || vr == "ST" || vr == "UT";
  if (!keepLeading)
    while (begin < end && raw[begin] == ' ') ++begin;
  return std::string(raw.substr(begin, end - begin));
}

// The set is assigned only after ReadDicomFile returns, so a failed read leaves its old elements
// in place.
void DataSet::LoadFromFile(const std::string& path) { *this = ReadDicomFile(path); }

std::int32_t DataSet::GetIntValue(Tag tag) const {
  const Element* element = Get(tag);
  if (!element) throw DicomError("Element " + TagText(tag) + " not found");
  // A multi-valued element reads as its first value.
  std::string text = element->value.substr(0, element->value.find('\\'));
  size_t begin = 0;
  while (begin < text.size() && text[begin] == ' ') ++begin;
  // from_chars does not accept a leading '+', so one is skipped here.
  if (begin < text.size() && text[begin] == '+') ++begin;
  std::int64_t number = 0;
  const char* first = text.data() + begin;
  const char* last = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(first, last, number);
  while (ptr != last && *ptr == ' ') ++ptr;
  // first == last catches an empty or all-blank value, and ptr != last catches text such as "1.5"
  // or "12a". "3000000000" parses as a 64-bit number but exceeds INT32_MAX, so it raises.
  if (ec != std::errc() || ptr != last || first == last || number < INT32_MIN ||
      number > INT32_MAX)
    throw DicomError("Element " + TagText(tag) + " is not an integer: \"" + element->value + "\"");
  return static_cast<std::int32_t>(number);
}

std::string DataSet::GetValue(Tag tag) const {
  const Element* element = Get(tag);
  return element ? element->value : std::string();
}

void DataSet::SetValue(Tag tag, const std::string& value, bool replace) {
  auto found = elements_.find(tag);
  if (found != elements_.end()) {
    // Only the value changes; the VR, length and item count set by the reader stay.
    if (replace) found->second.value = value;
    return;
  }
  Element element;
  element.tag = tag;
  const char* vr = DictionaryVr(tag);
  element.vr = *vr ? vr : "UN";
  element.value = value;
  elements_.emplace(tag, std::move(element));
}

bool DataSet::HasValue(Tag tag) const {
  const Element* element = Get(tag);
  // A sequence counts by its items. Bulk data counts by its read length, so a binary element set
  // by hand, with length 0, has no value.
  return element && (!element->value.empty() || element->items > 0 ||
                     (element->binary && element->length > 0));
}

void DataSet::Put(Element element) {
  const Tag tag = element.tag;
  // Unlike SetValue, this replaces the whole element, VR and length included.
  elements_.insert_or_assign(tag, std::move(element));
}

const Element* DataSet::Get(Tag tag) const {
  auto found = elements_.find(tag);
  // The pointer refers into the map and stays valid while other tags are added.
  return found == elements_.end() ? nullptr : &found->second;
}

}  // namespace dicom
