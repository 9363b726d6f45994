#include "xlsx/xml_stream.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "base/error.h"

namespace velmora::xlsx {
namespace {

// What one call to expat gets at most (its length is an int).
constexpr std::size_t kSliceBytes = std::size_t{1} << 20;

}  // namespace

std::string pastTokenCap() { return "超过 " + std::to_string(kMaxTokenBytes >> 20) + " MB 上限"; }

std::string_view localName(const char* name) {
  // Names keep their prefix ("x:row", "r:id"); the part after it is the name. Namespaces are
  // not resolved: the parts of a workbook use each name in one meaning, and resolving them
  // costs a third of the parse.
  std::string_view local = name;
  const auto colon = local.find(':');
  return colon == std::string_view::npos ? local : local.substr(colon + 1);
}

const char* attribute(const char** attrs, std::string_view name) {
  for (int i = 0; attrs[i] != nullptr; i += 2) {
    if (localName(attrs[i]) == name) return attrs[i + 1];
  }
  return nullptr;
}

XmlStream::XmlStream(std::string_view partName, XmlHandler& handler) : part_(partName), handler_(handler) {
  parser_ = XML_ParserCreate("UTF-8");
  if (parser_ == nullptr) throw std::bad_alloc();
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &XmlStream::onStart, &XmlStream::onEnd);
  XML_SetCharacterDataHandler(parser_, &XmlStream::onText);
  // Whatever else there is (comments, processing instructions, the declaration) only moves the
  // mark of what has been reported.
  XML_SetDefaultHandlerExpand(parser_, &XmlStream::onOther);
  XML_SetStartDoctypeDeclHandler(parser_, &XmlStream::onDoctype);
  XML_SetEntityDeclHandler(parser_, &XmlStream::onEntity);
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
  // Newer expat holds back its re-scans in the same way feed() does; the two agree.
  XML_SetReparseDeferralEnabled(parser_, XML_TRUE);
#endif
}

XmlStream::~XmlStream() { XML_ParserFree(parser_); }

void XmlStream::feed(const char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t n = std::min(size, kSliceBytes);
    // expat scans an unfinished token again from its start on every call. While one is pending,
    // new bytes wait until there are as many as it has (or enough to take it past the cap): the
    // calls then grow with the token, and each byte is scanned a few times in all instead of once
    // per chunk.
    if (held_.empty() && unreported() <= n) {
      parse(data, n, false);
    } else {
      held_.append(data, n);
      if (held_.size() >= unreported() || unreported() + held_.size() > kMaxTokenBytes) {
        parse(held_.data(), held_.size(), false);
        held_.clear();
      }
    }
    data += n;
    size -= n;
  }
}

void XmlStream::finish() {
  parse(held_.data(), held_.size(), true);
  held_.clear();
}

void XmlStream::parse(const char* data, std::size_t size, bool last) {
  given_ += size;
  check(XML_Parse(parser_, data, static_cast<int>(size), last ? XML_TRUE : XML_FALSE));
  if (unreported() > kMaxTokenBytes) throw Error(tooLong());
}

std::string XmlStream::tooLong() const { return "部件 " + part_ + " 中有一段内容" + pastTokenCap(); }

void XmlStream::check(int status) {
  if (handlerError_) std::rethrow_exception(handlerError_);
  if (refusedDoctype_) throw Error("部件 " + part_ + " 含有不允许的文档类型声明");
  if (status == XML_STATUS_ERROR) {
    throw Error("部件 " + part_ + " 不是有效的 XML（第 " + std::to_string(XML_GetCurrentLineNumber(parser_)) +
                " 行：" + XML_ErrorString(XML_GetErrorCode(parser_)) + "）");
  }
}

template <class Report>
void XmlStream::deliver(Report&& report) {
  // Once the parse is stopped, a report or two may still come: the first error stands.
  if (handlerError_) return;
  const XML_Index at = XML_GetCurrentByteIndex(parser_);
  if (at >= 0) {
    reported_ = std::max<std::uint64_t>(reported_, static_cast<std::uint64_t>(at) +
                                                       static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser_)));
  }
  try {
    report();
  } catch (...) {
    handlerError_ = std::current_exception();
    XML_StopParser(parser_, XML_FALSE);
  }
}

void XmlStream::onStart(void* self, const char* name, const char** attrs) {
  auto* s = static_cast<XmlStream*>(self);
  s->deliver([&] {
    s->textRun_ = 0;
    s->handler_.start(localName(name), attrs);
  });
}

void XmlStream::onEnd(void* self, const char* name) {
  auto* s = static_cast<XmlStream*>(self);
  s->deliver([&] {
    s->textRun_ = 0;
    s->handler_.end(localName(name));
  });
}

void XmlStream::onText(void* self, const char* text, int length) {
  auto* s = static_cast<XmlStream*>(self);
  s->deliver([&] {
    // The handler first: it can name the cell that a run of text overfills.
    s->handler_.text(std::string_view(text, static_cast<std::size_t>(length)));
    s->textRun_ += static_cast<std::size_t>(length);
    if (s->textRun_ > kMaxTokenBytes) throw Error(s->tooLong());
  });
}

void XmlStream::onOther(void* self, const char*, int) {
  auto* s = static_cast<XmlStream*>(self);
  s->deliver([] {});
}

void XmlStream::onDoctype(void* self, const char*, const char*, const char*, int) {
  auto* s = static_cast<XmlStream*>(self);
  s->refusedDoctype_ = true;
  XML_StopParser(s->parser_, XML_FALSE);
}

void XmlStream::onEntity(void* self, const char*, int, const char*, int, const char*, const char*, const char*,
                         const char*) {
  auto* s = static_cast<XmlStream*>(self);
  s->refusedDoctype_ = true;
  XML_StopParser(s->parser_, XML_FALSE);
}

}  // namespace velmora::xlsx
