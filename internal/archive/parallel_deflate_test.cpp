// The joined stream must be one valid raw Deflate stream that zlib's own inflater reads back to
// the very bytes, whatever the input does at the chunk borders and however it is handed in.
#include "archive/parallel_deflate.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace velmora::archive {
namespace {

using Bytes = std::vector<unsigned char>;

// Inflates a whole raw Deflate stream in one call; the negative window bits tell zlib to expect no
// header or trailer. The spare output byte lets a stream that holds one byte too many come back
// longer than expected, and gives inflate a real buffer when nothing is expected.
Bytes inflateRaw(const Bytes& deflated, std::size_t expected) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  Bytes out(expected + 1);
  z.next_in = const_cast<unsigned char*>(deflated.data());
  z.avail_in = static_cast<uInt>(deflated.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  EXPECT_EQ(result, Z_STREAM_END) << "the stream must end with its final block";
  EXPECT_EQ(z.avail_in, 0u) << "nothing may follow the final block";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Empty input gives 0, the same value a summary holds when no chunk was drained.
std::uint32_t zlibCrc(const Bytes& bytes) {
  return static_cast<std::uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Sheet-like text, noise that does not compress, and long runs whose matches cross chunk borders.
Bytes makeInput(const std::string& kind, std::size_t size) {
  Bytes bytes(size);
  // The fixed seed makes the same bytes on each run, so a failure repeats.
  std::mt19937 random(11);
  if (kind == "noise") {
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
  } else if (kind == "zeros") {
    // all zero already
  } else {
    const std::string row = "<row><c t=\"inlineStr\"><is><t>长沙宝丰电气安装工程有限公司</t></is></c></row>";
    // The i / 4093 term skips one byte of the row every 4093 bytes: i = 4092 reads index 4092, i =
    // 4093 reads 4094 (both modulo the row's length).
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(row[(i + i / 4093) % row.size()]);
    // Digits at gaps of 1 to 97 bytes break up the repeats.
    for (std::size_t i = 0; i < size; i += 1 + random() % 97) bytes[i] = static_cast<unsigned char>('0' + random() % 10);
  }
  return bytes;
}

TEST(ParallelDeflate, ZlibReadsBackEveryInputWhateverItsThreadsLevelAndPieces) {
  const std::size_t chunk = kDeflateChunkBytes;
  struct Case {
    const char* kind;
    std::size_t size;
  };
  // The sizes step around the chunk border: a full chunk leaves finish() nothing to submit, one
  // byte more leaves it a chunk of a single byte, and size 0 yields only the final block.
  const Case cases[] = {{"text", 0},          {"text", 1},         {"text", chunk - 1}, {"text", chunk},
                        {"text", chunk + 1},  {"text", 3 * chunk + chunk / 2},     {"noise", 2 * chunk + 5},
                        {"zeros", 4 * chunk}, {"noise", 100}};
  for (const auto& c : cases) {
    const Bytes input = makeInput(c.kind, c.size);
    for (int level : {1, 6}) {
      // One thread compresses inside submit() on the caller; four go through the shared workers.
      // No case makes more than four chunks, so with four threads the output starts in finish().
      for (unsigned threads : {1u, 4u}) {
        // 0 stands for the whole input in one write. 7777 does not divide a chunk: the 135th piece
        // gives 6458 bytes to the first chunk and 1319 to the second.
        for (std::size_t piece : {std::size_t{0}, std::size_t{7777}}) {
          SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size) + " bytes, level " + std::to_string(level) +
                       ", " + std::to_string(threads) + " threads, pieces of " + std::to_string(piece));
          Bytes deflated;
          DeflateStream stream(level, threads, [&](const unsigned char* data, std::size_t size) {
            deflated.insert(deflated.end(), data, data + size);
          });
          if (piece == 0) {
            stream.write(input.data(), input.size());
          } else {
            for (std::size_t at = 0; at < input.size(); at += piece) {
              stream.write(input.data() + at, std::min(piece, input.size() - at));
            }
          }
          const DeflateSummary summary = stream.finish();
          EXPECT_EQ(summary.plainBytes, input.size());
          EXPECT_EQ(summary.deflatedBytes, deflated.size());
          EXPECT_EQ(summary.crc, zlibCrc(input));
          EXPECT_TRUE(inflateRaw(deflated, input.size()) == input);
          if (c.kind == std::string("zeros")) {
            EXPECT_LT(deflated.size(), input.size() / 100);
          }
          // Smaller texts are left out because the bound cannot hold for them all: for one byte,
          // size / 3 is 0.
          if (c.kind == std::string("text") && c.size > chunk) {
            EXPECT_LT(deflated.size(), input.size() / 3);
          }
        }
      }
    }
  }
}

TEST(ParallelDeflate, AFileDeflatesFromWhereItsReaderStands) {
  const Bytes input = makeInput("text", 2 * kDeflateChunkBytes + 321);
  // mkstemp writes the final name into this array, so it cannot be a string literal.
  char name[] = "/tmp/zvr_deflate_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  ASSERT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  const off_t skip = 1000;
  // The write left the offset at the end of the file. From 1000 on, 2096473 bytes remain: one full
  // chunk and one of 1047897.
  ASSERT_EQ(::lseek(fd, skip, SEEK_SET), skip);
  Bytes deflated;
  const DeflateSummary summary = deflateFile(fd, 1, 3, [&](const unsigned char* data, std::size_t size) {
    deflated.insert(deflated.end(), data, data + size);
  });
  ::close(fd);
  const Bytes rest(input.begin() + skip, input.end());
  EXPECT_EQ(summary.plainBytes, rest.size());
  EXPECT_EQ(summary.crc, zlibCrc(rest));
  EXPECT_TRUE(inflateRaw(deflated, rest.size()) == rest);
}

}  // namespace
}  // namespace velmora::archive
