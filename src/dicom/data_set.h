#pragma once
// A DICOM data set: elements by tag, values kept as text (numbers of binary VRs as decimal text,
// several values joined with "\"), with the operations the image count relies on. Sequences keep
// their tag and item count; what is inside them is not needed here.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace dicom {

// group * 65536 + element
using Tag = std::uint32_t;

constexpr Tag MakeTag(std::uint16_t group, std::uint16_t element) {
  return (static_cast<Tag>(group) << 16) | element;
}
constexpr std::uint16_t GroupOf(Tag tag) { return static_cast<std::uint16_t>(tag >> 16); }
constexpr std::uint16_t ElementOf(Tag tag) { return static_cast<std::uint16_t>(tag & 0xFFFF); }

// "(0010,0020)": how tags appear in messages and dumps.
std::string TagText(Tag tag);

// Every failure of the DICOM layer: parse errors, association and network errors.
class DicomError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Element {
  Tag tag = 0;
  std::string vr;     // two letters; "UN" when neither the stream nor the dictionary gives one
  std::string value;  // trimmed text; empty for sequences and bulk binary data
  std::uint32_t length = 0;  // bytes of the value as read (0 for elements set by hand)
  int items = -1;            // item count of a sequence; -1 for other elements
  bool binary = false;       // bulk data (OB, OW, UN, ...) not kept as text
};

class DataSet {
 public:
  // Replaces the content with the file's elements; raises DicomError when it is not a DICOM file
  // this reader understands.
  void LoadFromFile(const std::string& path);

  // Raises DicomError when the element is absent or its value is not a whole number.
  std::int32_t GetIntValue(Tag tag) const;
  // Empty text for an absent element.
  std::string GetValue(Tag tag) const;
  // Adds the element or, with replace, sets its value; without replace a present element keeps
  // its value.
  void SetValue(Tag tag, const std::string& value, bool replace);
  void SetValueAt(std::uint16_t group, std::uint16_t element, const std::string& value,
                  bool replace) {
    SetValue(MakeTag(group, element), value, replace);
  }
  bool HasElement(Tag tag) const { return elements_.count(tag) != 0; }
  bool HasValue(Tag tag) const;
  bool HasValueAt(std::uint16_t group, std::uint16_t element) const {
    return HasValue(MakeTag(group, element));
  }

  // For the reader and the network layer.
  void Put(Element element);
  const Element* Get(Tag tag) const;
  const std::map<Tag, Element>& Elements() const { return elements_; }
  bool Empty() const { return elements_.empty(); }

 private:
  std::map<Tag, Element> elements_;
};

// The dictionary's VR of a tag, "" when the tag is not known here. Enough for the identifiers and
// command sets the image count exchanges and for reading common implicit-VR files.
const char* DictionaryVr(Tag tag);
// VRs whose values are binary numbers, and VRs kept as bulk data.
bool IsNumericVr(const std::string& vr);
bool IsBulkVr(const std::string& vr);

// Padding removed: trailing blanks and NULs; leading blanks too except for the long texts.
std::string TrimValue(const std::string& vr, std::string_view raw);

}  // namespace dicom
