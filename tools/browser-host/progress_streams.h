#pragma once
// The progress reports of long calls, on one server-sent event stream per page: a page opens
// GET /bridge/events?stream=ID (ID its own, 8 to 32 letters or digits) and names its calls'
// works "ID.N"; each report goes to the stream of the id before the dot. A stream that is not
// open drops its reports; a second stream of one id replaces the first.
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/work.h"

namespace velmora::browser_host {

class ProgressStreams {
 public:
  ProgressStreams();
  ~ProgressStreams();
  ProgressStreams(const ProgressStreams&) = delete;
  ProgressStreams& operator=(const ProgressStreams&) = delete;

  // Any thread. Queues the report as an event for its stream.
  void publish(const work::Report& report);
  // Answers the request with the stream of that id (400 for an id of another shape). The event
  // stream runs until the page goes, the stream is replaced or close() is called.
  void serve(const std::string& streamId, httplib::Response& res);
  // Ends every stream; later ones end at once.
  void close();

  static bool validStreamId(const std::string& id);

  struct Stream;

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Stream>> streams_;
  bool closed_ = false;
};

// A report as one event: "data: {…}\n\n".
std::string eventText(const work::Report& report);

}  // namespace velmora::browser_host
