#pragma once
// One raw Deflate stream made from a file on several cores: the file is cut into chunks that are
// compressed independently (each primed with the 32 KiB before it, so the ratio stays close to a
// single stream's), each ended on a byte boundary with a sync flush, and joined in order, closed
// by an empty final block. Any standard inflater reads the result as one stream.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace velmora::archive {

struct DeflateSummary {
  std::uint32_t crc = 0;           // CRC-32 of the plain bytes
  std::uint64_t plainBytes = 0;
  std::uint64_t deflatedBytes = 0;
};

using DeflateOutput = std::function<void(const unsigned char* data, std::size_t size)>;

// Bytes of plain input per chunk.
inline constexpr std::size_t kDeflateChunkBytes = std::size_t{1} << 20;

// Compresses fd from its current position to its end at the given level (zlib's scale, 1 to 9), on
// up to threads threads (1 = the caller's alone), and hands the stream to out in order. At most
// threads + 1 chunks are in memory at once. Throws velmora::Error "读取文件失败: cause" when fd
// cannot be read, and whatever out throws.
DeflateSummary deflateFile(int fd, int level, unsigned threads, const DeflateOutput& out);

// The same stream made from bytes handed over piece by piece (a workbook's sheet as its rows are
// formatted): write() gathers a chunk and sends it to a thread when it is full; finish() sends the
// rest, closes the stream and answers its summary. Output reaches out in order, on the calling
// thread. At most threads + 1 chunks are in memory at once. A stream dropped unfinished waits for
// its threads and sends nothing more.
class DeflateStream {
 public:
  DeflateStream(int level, unsigned threads, DeflateOutput out);
  ~DeflateStream();
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  void write(const void* data, std::size_t size);
  DeflateSummary finish();

  struct Chunk;
  // deflateFile's way in: a chunk the caller filled (its input only), compressed in turn.
  std::unique_ptr<Chunk> emptyChunk();
  void submit(std::unique_ptr<Chunk> chunk);

 private:
  void drainOne();
  int level_;
  unsigned threads_;
  DeflateOutput out_;
  DeflateSummary summary_;
  std::vector<unsigned char> previousTail_;
  std::unique_ptr<Chunk> filling_;
  std::deque<std::pair<std::unique_ptr<Chunk>, std::future<void>>> inFlight_;
  bool finished_ = false;
};

// The number of threads deflateFile is given when nothing else is said: the machine's cores, at
// most eight.
unsigned defaultDeflateThreads();

}  // namespace velmora::archive
