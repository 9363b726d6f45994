#include "archive/parallel_deflate.h"

#include "base/work.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "archive/deflate_workers.h"
#include "base/error.h"
#include "base/os_cause.h"
#include "platform/file_ops.h"

namespace velmora::archive {

namespace file_ops = platform::file_ops;
namespace {

constexpr std::size_t kWindowBytes = 32768;

}  // namespace

struct DeflateStream::Chunk {
  std::vector<unsigned char> dictionary;  // the input just before this chunk
  std::vector<unsigned char> input;
  std::vector<unsigned char> output;
  std::uint32_t crc = 0;
  // The compressor's state and its level's work room: about 400 KiB, made with the chunk.
  std::unique_ptr<isal_zstream> stream;
  std::vector<unsigned char> levelRoom;
};

namespace {

using Chunk = DeflateStream::Chunk;

// zlib's scale of levels on ISA-L's three: its level 1 deflates our text (sheets, a database) to
// a little less than zlib's level 1 at about four times its speed; 3 comes near zlib's default.
int isalLevel(int zlibLevel) { return zlibLevel <= 3 ? 1 : zlibLevel <= 5 ? 2 : 3; }

std::size_t levelRoomBytes(int isal) {
  return isal == 1 ? ISAL_DEF_LVL1_DEFAULT : isal == 2 ? ISAL_DEF_LVL2_DEFAULT : ISAL_DEF_LVL3_DEFAULT;
}

// Compresses one chunk into a sync-flushed piece of raw Deflate.
void compressChunk(Chunk& chunk, int level) {
  isal_zstream& z = *chunk.stream;
  isal_deflate_init(&z);
  z.level = static_cast<std::uint32_t>(isalLevel(level));
  z.level_buf = chunk.levelRoom.data();
  z.level_buf_size = static_cast<std::uint32_t>(chunk.levelRoom.size());
  z.flush = SYNC_FLUSH;
  z.end_of_stream = 0;
  if (!chunk.dictionary.empty() &&
      isal_deflate_set_dict(&z, chunk.dictionary.data(), static_cast<std::uint32_t>(chunk.dictionary.size())) !=
          COMP_OK) {
    throw Error("压缩数据失败");
  }
  // The output room was made by the submitting thread (see submit); it only grows here in the
  // rare case that the flush marker does not fit.
  z.next_in = chunk.input.data();
  z.avail_in = static_cast<std::uint32_t>(chunk.input.size());
  std::size_t used = 0;
  for (;;) {
    z.next_out = chunk.output.data() + used;
    z.avail_out = static_cast<std::uint32_t>(chunk.output.size() - used);
    if (isal_deflate(&z) != COMP_OK) throw Error("压缩数据失败");
    used = chunk.output.size() - z.avail_out;
    // Done when every byte is in and the sync flush's empty block is out.
    if (z.avail_in == 0 && z.internal_state.state == ZSTATE_NEW_HDR) break;
    chunk.output.resize(chunk.output.size() + 4096);
  }
  chunk.output.resize(used);
  chunk.crc = crc32_gzip_refl(0, chunk.input.data(), chunk.input.size());
}

// Reads up to one chunk; an empty input means the end of the file.
void readChunk(int fd, std::vector<unsigned char>& into) {
  into.resize(kDeflateChunkBytes);
  std::size_t have = 0;
  while (have < into.size()) {
    const ssize_t got = file_ops::read(fd, into.data() + have, into.size() - have);
    if (got < 0) throw Error::wrap("读取文件失败", osErrorCause(errno));
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  into.resize(have);
  // The bytes a backup has packed; a cancel stops it here, between two chunks.
  work::advance(have);
}

}  // namespace

unsigned defaultDeflateThreads() {
  // Past eight threads the backup benchmark shows no gain here, only memory (two chunks a thread).
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : std::min(n, 8u);
}

DeflateStream::DeflateStream(int level, unsigned threads, DeflateOutput out)
    : level_(level), threads_(std::max(1u, threads)), out_(std::move(out)) {}

DeflateStream::~DeflateStream() {
  for (auto& [chunk, done] : inFlight_) {
    if (done.valid()) done.wait();
  }
}

std::unique_ptr<Chunk> DeflateStream::emptyChunk() { return std::make_unique<Chunk>(); }

void DeflateStream::drainOne() {
  auto& [chunk, done] = inFlight_.front();
  done.get();
  summary_.crc = summary_.plainBytes == 0
                     ? chunk->crc
                     : static_cast<std::uint32_t>(crc32_combine(summary_.crc, chunk->crc,
                                                                static_cast<z_off_t>(chunk->input.size())));
  summary_.plainBytes += chunk->input.size();
  summary_.deflatedBytes += chunk->output.size();
  out_(chunk->output.data(), chunk->output.size());
  inFlight_.pop_front();
}

void DeflateStream::submit(std::unique_ptr<Chunk> chunk) {
  if (chunk->input.empty()) return;
  // Every buffer is allocated on this thread: memory a worker allocated would stay in its own
  // allocator arena after the chunk is gone.
  chunk->output.resize(compressBound(static_cast<uLong>(chunk->input.size())) + 64);
  chunk->stream = std::make_unique<isal_zstream>();
  chunk->levelRoom.resize(levelRoomBytes(isalLevel(level_)));
  chunk->dictionary = std::move(previousTail_);
  const std::size_t tail = std::min(kWindowBytes, chunk->input.size());
  previousTail_.assign(chunk->input.end() - static_cast<std::ptrdiff_t>(tail), chunk->input.end());
  Chunk* raw = chunk.get();
  if (threads_ == 1) {
    std::promise<void> ready;
    compressChunk(*raw, level_);
    ready.set_value();
    inFlight_.emplace_back(std::move(chunk), ready.get_future());
  } else {
    const int level = level_;
    inFlight_.emplace_back(std::move(chunk), runOnDeflateWorker([raw, level] { compressChunk(*raw, level); }));
  }
  while (inFlight_.size() > static_cast<std::size_t>(threads_ == 1 ? 0 : threads_)) drainOne();
}

void DeflateStream::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    if (!filling_) {
      filling_ = emptyChunk();
      filling_->input.reserve(kDeflateChunkBytes);
    }
    const std::size_t room = kDeflateChunkBytes - filling_->input.size();
    const std::size_t take = std::min(room, size);
    filling_->input.insert(filling_->input.end(), bytes, bytes + take);
    bytes += take;
    size -= take;
    if (filling_->input.size() == kDeflateChunkBytes) submit(std::move(filling_));
  }
}

DeflateSummary DeflateStream::finish() {
  if (finished_) throw Error("压缩数据失败");
  finished_ = true;
  if (filling_) submit(std::move(filling_));
  while (!inFlight_.empty()) drainOne();
  // The empty final block (fixed Huffman codes, end of block at once) that closes the stream.
  static constexpr unsigned char kFinalBlock[] = {0x03, 0x00};
  out_(kFinalBlock, sizeof kFinalBlock);
  summary_.deflatedBytes += sizeof kFinalBlock;
  return summary_;
}

DeflateSummary deflateFile(int fd, int level, unsigned threads, const DeflateOutput& out) {
  DeflateStream stream(level, threads, out);
  for (;;) {
    auto chunk = stream.emptyChunk();
    readChunk(fd, chunk->input);
    if (chunk->input.empty()) break;
    stream.submit(std::move(chunk));
  }
  return stream.finish();
}

}  // namespace velmora::archive
