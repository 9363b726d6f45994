#pragma once
// The options the page gives a file or folder dialog.
#include <string>
#include <vector>

#include "model/record.h"

namespace velmora::model {

struct Filter {
  std::string pattern;  // "*.xlsx"; several separated by ";"
  std::string name;     // "Excel 文件 (*.xlsx)"
};

template <>
struct RecordFields<Filter> {
  static constexpr auto fields = std::make_tuple(field("pattern", &Filter::pattern), field("name", &Filter::name));
};

struct DialogOptions {
  std::string title;
  std::string defaultDir;
  std::string defaultName;
  std::vector<Filter> filters;
};

template <>
struct RecordFields<DialogOptions> {
  static constexpr auto fields =
      std::make_tuple(field("title", &DialogOptions::title), field("defaultDir", &DialogOptions::defaultDir),
                      field("defaultName", &DialogOptions::defaultName), field("filters", &DialogOptions::filters));
};

}  // namespace velmora::model
