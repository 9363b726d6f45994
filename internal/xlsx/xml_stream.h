#pragma once
// A streaming XML parser (expat) for the large parts of a workbook, fed chunk by chunk as they
// inflate. A document type declaration is refused outright: no part of a workbook has one, and
// it is the only way to entity expansion (the "billion laughs" document). One piece of markup (a
// tag with its attributes, a comment) or one run of text past kMaxTokenBytes is refused too, and
// the time a part takes stays in proportion to its size however long its tokens are.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

struct XML_ParserStruct;

namespace velmora::xlsx {

// The most one token of a part, and the text of one cell, may take. A cell holds at most 32,767
// characters: even written all as character references that is under 330 KB, so what a
// spreadsheet writes stays far below, while a hostile token is refused before it costs much.
inline constexpr std::size_t kMaxTokenBytes = std::size_t{2} << 20;
// "超过 2 MB 上限", the end of the message for whatever outgrows kMaxTokenBytes.
std::string pastTokenCap();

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

  // Throws velmora::Error with the cause for broken XML, a document type declaration or a token
  // past the cap. An exception thrown by the handler stops the parse and passes through.
  void feed(const char* data, std::size_t size);
  void finish();

 private:
  void parse(const char* data, std::size_t size, bool last);
  void check(int status);
  std::string tooLong() const;  // the cause for a token past the cap
  // Bytes expat has been given but has not reported yet: the token it is in the middle of.
  std::uint64_t unreported() const { return given_ - reported_; }
  // Runs one report to the handler, noting where it ends; a throw stops the parse.
  template <class Report>
  void deliver(Report&& report);
  static void onStart(void* self, const char* name, const char** attrs);
  static void onEnd(void* self, const char* name);
  static void onText(void* self, const char* text, int length);
  static void onOther(void* self, const char* data, int length);
  static void onDoctype(void* self, const char*, const char*, const char*, int);
  static void onEntity(void* self, const char*, int, const char*, int, const char*, const char*, const char*,
                       const char*);

  std::string part_;
  XmlHandler& handler_;
  XML_ParserStruct* parser_ = nullptr;
  bool refusedDoctype_ = false;
  std::exception_ptr handlerError_;
  std::uint64_t given_ = 0;     // bytes handed to expat
  std::uint64_t reported_ = 0;  // the end of the last piece it reported
  std::size_t textRun_ = 0;     // bytes of text since the last tag
  std::string held_;            // bytes kept back while a long token is unfinished
};

}  // namespace velmora::xlsx
