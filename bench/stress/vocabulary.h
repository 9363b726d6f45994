#pragma once
// The Chinese texts of the stress set: company and person names, phones, addresses, and the notes
// users write. Lengths follow what a small engineering and trading business really types, with a
// few long ones so the screens and searches meet them too; every text stays within its field's
// limit.
#include <string>

#include "random.h"

namespace velmora::stress {

struct CustomerTexts {
  std::string name;     // at most 100 characters
  std::string contact;  // at most 50
  std::string phone;    // at most 30
  std::string address;  // at most 200
  std::string source;   // at most 50
  std::string tags;     // at most 100
  std::string remark;   // at most 500
};

CustomerTexts customerTexts(Random& rng);

// "电话", "微信" or "上门", in the proportions of a sales team's week.
const char* followType(Random& rng);
// What was discussed, worded for the way of contact; at most 1000 characters.
std::string followContent(Random& rng, const std::string& type);

std::string quoteName(Random& rng);     // at most 100
std::string quoteVersion(Random& rng);  // at most 20

std::string projectName(Random& rng);  // at most 100
std::string projectRemark(Random& rng);
std::string recordRemark(Random& rng, int index, int count);  // at most 200
std::string logContent(Random& rng);                          // at most 1000
// A file name as a user's file would be called, already safe for the attachment store.
std::string attachmentName(Random& rng);

}  // namespace velmora::stress
