/*
 * Turns named byte streams into ZIP records in a single forward pass. beginEntry notes the offset
 * and emits the local header, write feeds the compressor, whose output comes back through emit,
 * and endEntry appends the totals. Each byte of the archive passes through emit, so written_ is
 * the position that offsets are taken from. finish must be the last call: it builds the directory
 * from entries_ and flushes pending_, which the destructor does not do.
 */
#include "archive/zip_stream_writer.h"

#include <algorithm>
#include <utility>

#include "base/error.h"

namespace velmora::archive {
namespace {

constexpr std::size_t kSinkBytes = std::size_t{256} << 10;
constexpr std::uint64_t kZip32Limit = 0xffffffffULL;
constexpr std::uint16_t kVersion = 20;         // 2.0: Deflate
constexpr std::uint16_t kSizesAfterData = 0x0008;
constexpr std::uint16_t kUtf8Name = 0x0800;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kDate1980 = 0x0021;    // 1980-01-01, the first day DOS dates hold

class Bytes {
 public:
  Bytes& u16(std::uint32_t v) { return put(v, 2); }
  Bytes& u32(std::uint64_t v) { return put(v, 4); }
  Bytes& text(std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
    return *this;
  }
  std::vector<unsigned char> out;

 private:
  Bytes& put(std::uint64_t v, int n) {
    // Low byte first, as ZIP stores numbers: 0x0021 goes out as 21 00.
    for (int i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
};

std::uint16_t flagsOf(const std::string& name) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // The local header and the directory both take their flags from here, so they agree: "a.txt"
  // gives 0x0008, a Chinese name 0x0808.
  return static_cast<std::uint16_t>(kSizesAfterData | (ascii ? 0 : kUtf8Name));
}

}  // namespace

ZipStreamWriter::ZipStreamWriter(Sink sink, int level, unsigned threads)
    : sink_(std::move(sink)), level_(level), threads_(threads) {
  pending_.reserve(kSinkBytes);
}

ZipStreamWriter::~ZipStreamWriter() = default;

void ZipStreamWriter::emit(const void* data, std::size_t size) {
  // Counted before the bytes reach the sink, so written_ includes what still waits in pending_.
  written_ += size;
  if (written_ >= kZip32Limit) throw Error("文件过大");
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Older bytes leave first to keep the order: with 200 KiB pending, a 100 KiB block flushes those
  // before it is gathered, and a block of 256 KiB or more then goes straight to the sink.
  if (pending_.size() + size > kSinkBytes) flush();
  if (size >= kSinkBytes) {
    sink_(bytes, size);
    return;
  }
  pending_.insert(pending_.end(), bytes, bytes + size);
}

void ZipStreamWriter::flush() {
  if (pending_.empty()) return;
  sink_(pending_.data(), pending_.size());
  pending_.clear();
}

void ZipStreamWriter::beginEntry(std::string_view name) {
  endEntry();
  Entry entry;
  entry.name = std::string(name);
  // Taken before the header is emitted, because the directory must point at the header itself.
  entry.offset = written_;
  Bytes header;
  header.u32(0x04034b50).u16(kVersion).u16(flagsOf(entry.name)).u16(kDeflate).u16(0).u16(kDate1980);
  header.u32(0).u32(0).u32(0).u16(static_cast<std::uint32_t>(entry.name.size())).u16(0).text(entry.name);
  entries_.push_back(std::move(entry));
  emit(header.out.data(), header.out.size());
  deflating_ = std::make_unique<DeflateStream>(level_, threads_,
                                               [this](const unsigned char* d, std::size_t n) { emit(d, n); });
}

void ZipStreamWriter::write(const void* data, std::size_t size) {
  if (!deflating_) throw Error("归档写入位置无效");
  deflating_->write(data, size);
}

void ZipStreamWriter::addEntry(std::string_view name, std::string_view bytes) {
  beginEntry(name);
  write(bytes);
  endEntry();
}

void ZipStreamWriter::endEntry() {
  // No open entry, as before the first beginEntry or after addEntry, means nothing to close.
  if (!deflating_) return;
  Entry& entry = entries_.back();
  entry.summary = deflating_->finish();
  deflating_.reset();
  // emit limits only compressed bytes; 5 GiB of zeros would pass there yet not fit the 32-bit
  // plain size.
  if (entry.summary.plainBytes >= kZip32Limit) throw Error("文件过大");
  Bytes descriptor;
  descriptor.u32(0x08074b50).u32(entry.summary.crc).u32(entry.summary.deflatedBytes).u32(entry.summary.plainBytes);
  emit(descriptor.out.data(), descriptor.out.size());
}

void ZipStreamWriter::finish() {
  endEntry();
  // Read after endEntry, whose descriptor still moves written_.
  const std::uint64_t directoryStart = written_;
  Bytes directory;
  for (const Entry& e : entries_) {
    directory.u32(0x02014b50).u16(kVersion).u16(kVersion).u16(flagsOf(e.name)).u16(kDeflate).u16(0).u16(kDate1980);
    directory.u32(e.summary.crc).u32(e.summary.deflatedBytes).u32(e.summary.plainBytes);
    directory.u16(static_cast<std::uint32_t>(e.name.size())).u16(0).u16(0).u16(0).u16(0).u32(0).u32(e.offset);
    directory.text(e.name);
  }
  // Measured before the end record joins the same buffer, as the size covers the directory records
  // alone.
  const std::uint64_t directorySize = directory.out.size();
  directory.u32(0x06054b50).u16(0).u16(0).u16(static_cast<std::uint32_t>(entries_.size()));
  directory.u16(static_cast<std::uint32_t>(entries_.size())).u32(directorySize).u32(directoryStart).u16(0);
  emit(directory.out.data(), directory.out.size());
  flush();
}

}  // namespace velmora::archive
