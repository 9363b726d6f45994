// The parallel Deflate on any bytes (a backup packs whatever the attachments hold, an export
// whatever the ledger's texts are): the input, repeated so that it crosses chunk borders at odd
// places, is handed in odd pieces to a stream on one to four threads, and zlib's own inflater must
// read the joined stream back to exactly those bytes, with the CRC and sizes it reports.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/parallel_deflate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::archive;
  if (size < 4) return 0;
  const unsigned threads = 1 + data[0] % 4;
  const int level = data[0] & 0x80 ? 6 : 1;
  const std::size_t piece = 1 + (static_cast<std::size_t>(data[1]) << 8 | data[2]);
  const std::size_t repeats = 1 + data[3] % 8;
  const std::uint8_t* body = data + 4;
  const std::size_t bodySize = size - 4;

  // Up to a little past two chunks, each copy of the body shifted by its turn so no two are alike.
  std::vector<unsigned char> input;
  const std::size_t wanted = bodySize == 0 ? 0 : std::min(kDeflateChunkBytes * 2 + 7, bodySize * repeats * 97);
  input.reserve(wanted);
  for (std::size_t turn = 0; input.size() < wanted; ++turn) {
    for (std::size_t i = 0; i < bodySize && input.size() < wanted; ++i) {
      input.push_back(static_cast<unsigned char>(body[i] + (turn % repeats)));
    }
  }

  std::vector<unsigned char> deflated;
  DeflateStream stream(level, threads, [&](const unsigned char* bytes, std::size_t n) {
    deflated.insert(deflated.end(), bytes, bytes + n);
  });
  for (std::size_t at = 0; at < input.size(); at += piece) stream.write(input.data() + at, std::min(piece, input.size() - at));
  const DeflateSummary summary = stream.finish();

  if (summary.plainBytes != input.size() || summary.deflatedBytes != deflated.size()) std::abort();
  if (summary.crc != static_cast<std::uint32_t>(crc32(0L, input.data(), static_cast<uInt>(input.size())))) std::abort();
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) std::abort();
  std::vector<unsigned char> back(input.size() + 1);
  z.next_in = deflated.data();
  z.avail_in = static_cast<uInt>(deflated.size());
  z.next_out = back.data();
  z.avail_out = static_cast<uInt>(back.size());
  const int result = inflate(&z, Z_FINISH);
  const std::size_t got = z.total_out;
  const bool consumedAll = z.avail_in == 0;
  inflateEnd(&z);
  if (result != Z_STREAM_END || !consumedAll || got != input.size()) std::abort();
  back.resize(got);
  if (back != input) std::abort();
  return 0;
}
