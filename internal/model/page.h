#pragma once
// The paged answer of the customer and project lists.
#include <cstdint>
#include <vector>

#include "model/record.h"

namespace velmora::model {

template <class Row>
struct PageResult {
  std::int64_t total = 0;      // rows matching the filters, over all pages
  std::int64_t page = 0;       // the page served, after correction
  std::int64_t pageSize = 0;   // the page size used, after correction
  std::int64_t totalPage = 0;  // ceiling of total / pageSize; 0 when total is 0
  std::vector<Row> list;       // this page's rows; an empty array when there are none
};

template <class Row>
struct RecordFields<PageResult<Row>> {
  static constexpr auto fields = std::make_tuple(
      field("total", &PageResult<Row>::total), field("page", &PageResult<Row>::page),
      field("pageSize", &PageResult<Row>::pageSize), field("totalPage", &PageResult<Row>::totalPage),
      field("list", &PageResult<Row>::list));
};

}  // namespace velmora::model
