#pragma once
// A streaming XML parser (expat) for the large parts of a workbook, fed chunk by chunk as they
// inflate. A document type declaration is refused outright: no part of a workbook has one, and
// it is the only way to entity expansion (the "billion laughs" document).
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

struct XML_ParserStruct;

namespace velmora::platform::xlsx {

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // Element names arrive without their namespace prefix; attrs is expat's name/value array, whose
  // names keep theirs (see attribute()).
  virtual void start(std::string_view name, const char** attrs) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view chunk) = 0;
};

// "row" for "x:row" and for "row".
std::string_view localName(const char* name);
// The value of the attribute with this local name, or nullptr.
const char* attribute(const char** attrs, std::string_view name);

class XmlStream {
 public:
  // partName names the part in error messages.
  XmlStream(std::string_view partName, XmlHandler& handler);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Throws velmora::Error with the cause for broken XML or a document type declaration. An
  // exception thrown by the handler stops the parse and passes through.
  void feed(const char* data, std::size_t size);
  void finish();

 private:
  void check(int status);
  static void onStart(void* self, const char* name, const char** attrs);
  static void onEnd(void* self, const char* name);
  static void onText(void* self, const char* text, int length);
  static void onDoctype(void* self, const char*, const char*, const char*, int);
  static void onEntity(void* self, const char*, int, const char*, int, const char*, const char*, const char*,
                       const char*);

  std::string part_;
  XmlHandler& handler_;
  XML_ParserStruct* parser_ = nullptr;
  bool refusedDoctype_ = false;
  std::exception_ptr handlerError_;
};

}  // namespace velmora::platform::xlsx
