/*
 * Carries reports from working threads to the pages that listen. publish finds the stream under
 * mutex_, lets go, then queues under the stream's own mutex; the provider set by serve waits
 * there, takes the whole queue and writes it with no lock held. Where both locks are held, mutex_
 * comes first. The shared pointer keeps a stream alive for its response after it has left the map.
 */
#include "progress_streams.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace velmora::browser_host {

using namespace std::chrono_literals;

namespace {
// Reports of one work come at most ten a second; a page that stops reading still must not make
// the host hold its events without end.
constexpr std::size_t kMaxQueuedEvents = 1000;
// A comment now and then, so a page that went away is noticed at the next write.
constexpr auto kKeepAlive = 2s;
}  // namespace

struct ProgressStreams::Stream {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> events;
  bool ended = false;

  void end() {
    std::lock_guard lock(mutex);
    ended = true;
    wake.notify_all();
  }
};

std::string eventText(const work::Report& report) {
  const nlohmann::json body{{"id", report.id},       {"phase", report.phase}, {"done", report.done},
                            {"total", report.total}, {"last", report.last}};
  // Invalid UTF-8 is replaced instead of throwing, and dump escapes line breaks, so a report stays
  // one data line.
  return "data: " + body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

ProgressStreams::ProgressStreams() = default;

ProgressStreams::~ProgressStreams() { close(); }

bool ProgressStreams::validStreamId(const std::string& id) {
  if (id.size() < 8 || id.size() > 32) return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

void ProgressStreams::publish(const work::Report& report) {
  // Id "page0123.7" goes to stream "page0123"; an id without a dot belongs to no page.
  const auto dot = report.id.find('.');
  if (dot == std::string::npos) return;
  std::shared_ptr<Stream> stream;
  {
    std::lock_guard lock(mutex_);
    auto it = streams_.find(report.id.substr(0, dot));
    if (it == streams_.end()) return;
    stream = it->second;
  }
  std::string text = eventText(report);
  std::lock_guard lock(stream->mutex);
  if (stream->events.size() >= kMaxQueuedEvents) stream->events.pop_front();
  stream->events.push_back(std::move(text));
  stream->wake.notify_all();
}

void ProgressStreams::serve(const std::string& streamId, httplib::Response& res) {
  if (!validStreamId(streamId)) {
    res.status = 400;
    res.set_content("事件流编号无效", "text/plain; charset=utf-8");
    return;
  }
  auto stream = std::make_shared<Stream>();
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      // Never put in the map: its provider ends at the first call.
      stream->ended = true;
    } else {
      auto& slot = streams_[streamId];
      if (slot) slot->end();
      slot = stream;
    }
  }
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_chunked_content_provider(
      "text/event-stream; charset=utf-8",
      [stream](std::size_t, httplib::DataSink& sink) {
        std::deque<std::string> out;
        {
          std::unique_lock lock(stream->mutex);
          stream->wake.wait_for(lock, kKeepAlive, [&] { return stream->ended || !stream->events.empty(); });
          // Checked before the queue, so events still waiting when a stream ends are dropped.
          if (stream->ended) return false;
          out.swap(stream->events);
        }
        if (out.empty()) return sink.write(": \n\n", 4);
        for (const auto& event : out) {
          if (!sink.write(event.data(), event.size())) return false;
        }
        return true;
      },
      [this, streamId, stream](bool) {
        std::lock_guard lock(mutex_);
        auto it = streams_.find(streamId);
        // A replaced stream finds its successor under the same id and must leave it there.
        if (it != streams_.end() && it->second == stream) streams_.erase(it);
      });
}

void ProgressStreams::close() {
  std::map<std::string, std::shared_ptr<Stream>> all;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    all.swap(streams_);
  }
  // Ended outside mutex_, on a map no other thread can reach.
  for (auto& [id, stream] : all) stream->end();
}

}  // namespace velmora::browser_host
