/*
 * Drives an expat parser over XML that arrives in pieces and passes element starts, element ends
 * and text to an XmlHandler. An exception must not unwind through expat's C code, so the callbacks
 * store the cause in the object and stop the parser. check(), run after each XML_Parse, turns that
 * state into an exception for the caller. Feed the pieces in order, then call finish() once.
 */
#include "platform/xlsx/xml_stream.h"

#include <expat.h>

#include <cstring>
#include <exception>
#include <new>

#include "base/error.h"

namespace velmora::platform::xlsx {

std::string_view localName(const char* name) {
  // Names keep their prefix ("x:row", "r:id"); the part after it is the name. Namespaces are
  // not resolved: the parts of a workbook use each name in one meaning, and resolving them
  // costs a third of the parse.
  std::string_view local = name;
  const auto colon = local.find(':');
  return colon == std::string_view::npos ? local : local.substr(colon + 1);
}

// attrs alternates names and values up to a null name. The first match wins, and the result points
// into expat's memory, good only until the start callback returns.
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
  XML_SetStartDoctypeDeclHandler(parser_, &XmlStream::onDoctype);
  XML_SetEntityDeclHandler(parser_, &XmlStream::onEntity);
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlStream::~XmlStream() { XML_ParserFree(parser_); }

void XmlStream::feed(const char* data, std::size_t size) {
  while (size > 0) {
    // XML_Parse takes its length as an int, so a large buffer goes in pieces of at most 1 MiB: 2.5
    // MiB becomes three calls.
    const int n = size > (1 << 20) ? (1 << 20) : static_cast<int>(size);
    check(XML_Parse(parser_, data, n, XML_FALSE));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The empty final call makes expat report a document that stops short, such as one with an element
// still open.
void XmlStream::finish() { check(XML_Parse(parser_, nullptr, 0, XML_TRUE)); }

void XmlStream::check(int status) {
  // A stopped parse also returns XML_STATUS_ERROR, so the two stored causes are tested first;
  // otherwise they would be reported as broken XML.
  if (handlerError_) std::rethrow_exception(handlerError_);
  if (refusedDoctype_) throw Error("部件 " + part_ + " 含有不允许的文档类型声明");
  if (status == XML_STATUS_ERROR) {
    throw Error("部件 " + part_ + " 不是有效的 XML（第 " + std::to_string(XML_GetCurrentLineNumber(parser_)) +
                " 行：" + XML_ErrorString(XML_GetErrorCode(parser_)) + "）");
  }
}

void XmlStream::onStart(void* self, const char* name, const char** attrs) {
  auto* s = static_cast<XmlStream*>(self);
  try {
    s->handler_.start(localName(name), attrs);
  } catch (...) {
    s->handlerError_ = std::current_exception();
    XML_StopParser(s->parser_, XML_FALSE);
  }
}

void XmlStream::onEnd(void* self, const char* name) {
  auto* s = static_cast<XmlStream*>(self);
  try {
    s->handler_.end(localName(name));
  } catch (...) {
    s->handlerError_ = std::current_exception();
    XML_StopParser(s->parser_, XML_FALSE);
  }
}

void XmlStream::onText(void* self, const char* text, int length) {
  auto* s = static_cast<XmlStream*>(self);
  try {
    // Expat may split one text across several calls and does not end it with a NUL, so a handler
    // has to join the chunks.
    s->handler_.text(std::string_view(text, static_cast<std::size_t>(length)));
  } catch (...) {
    s->handlerError_ = std::current_exception();
    XML_StopParser(s->parser_, XML_FALSE);
  }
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

}  // namespace velmora::platform::xlsx
