// Backup and restore of a generated data set (default 1 GiB of attachment files, half of them
// incompressible like pictures, half text-like, plus a database of 100,000 customers), each phase
// in a child process of its own so its peak memory is its own. Printed beside it: the same files
// deflated by single-threaded zlib at its default level, our chunked deflate at several levels and
// thread counts, and the in-memory sealing the plain design uses (whole archive read, encrypted in
// one call).
//   backup_bench [MiB]
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/installation_settings.h"
#include "database/database.h"
#include "database/rows.h"
#include "database/sql.h"
#include "platform/file_walk.h"
#include "archive/parallel_deflate.h"
#include "archive/sealed_package.h"
#include "service/frame.h"
#include "service/service.h"
#include "service/startup.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs fn in a child; prints its wall time and peak resident memory.
void phase(const char* name, std::uint64_t bytes, const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  // The parent only forks and waits, so the phases run one after another. A child starts as a copy
  // of the parent's memory, and what fn changes in its own memory is gone when it ends; only files
  // carry results from one phase to the next.
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s failed: %s\n", name, e.what());
      _exit(1);
    }
    // _exit leaves at once, without flushing stdio. The child may hold a copy of lines the parent
    // has printed but not yet flushed, and a normal exit would print them a second time. It also
    // keeps the child from returning into main and destroying main's locals.
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, where getrusage with RUSAGE_CHILDREN would give the
  // largest peak of all children so far. Linux counts ru_maxrss in KiB, hence the division by 1024
  // below.
  wait4(pid, &status, 0, &usage);
  const double s = seconds(start);
  // The rate is taken over the size the caller passes, not over what fn really read: 1024 MiB in 4
  // s prints 256 MiB/s. A failed phase still gets its row, marked at the end.
  std::printf("%-44s %7.2f s %8.0f MiB/s  peak %6ld MiB%s\n", name, s, bytes / 1048576.0 / s, usage.ru_maxrss / 1024,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  FAILED");
  std::fflush(stdout);
}

// Sets the user with id 1 directly from its row, with no password check. The database has to be
// open in the same process, so callers start the services first.
void signInAdmin() {
  auto conn = database::connect();
  database::Statement q(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = 1");
  q.step();
  service::SetUser(database::readRecord<model::SysUser>(q));
}

// Returns the bytes written, which reach totalBytes and may pass it by less than the size of one
// file, since the last file is never cut short. The fixed seed gives the same sizes and contents
// on every run.
std::uint64_t generate(const fs::path& dir, std::uint64_t totalBytes) {
  std::mt19937_64 rng(7);
  const char* words[] = {"合同", "回款", "项目", "客户", "invoice", "payment", "2025-03-07", "¥12,800.00", "\n", " "};
  std::uint64_t written = 0;
  std::vector<char> buf(1 << 20);
  for (int i = 0; written < totalBytes; ++i) {
    const std::uint64_t size = (1u << 20) + rng() % (24u << 20);  // 1..25 MiB
    // Files are spread over 200 folders: file 0 and file 200 both land in folder 0, and the
    // running number keeps their names apart.
    const fs::path path = dir / "attachment" / "project" / std::to_string(i % 200) / ("file" + std::to_string(i) + ".bin");
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    const bool text = i % 2 == 1;
    for (std::uint64_t left = size; left > 0;) {
      const std::size_t n = left < buf.size() ? left : buf.size();
      if (text) {
        std::size_t k = 0;
        while (k < n) {
          const char* w = words[rng() % 10];
          for (; *w && k < n; ++w) buf[k++] = *w;
        }
      } else {
        // Fills whole groups of 8 bytes only. With n = 13 one group is written and bytes 8 to 12
        // keep what the buffer held before; at most 7 bytes at the end of a file are affected.
        for (std::size_t k = 0; k + 8 <= n; k += 8) {
          const std::uint64_t r = rng();
          std::memcpy(&buf[k], &r, 8);
        }
      }
      out.write(buf.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    written += size;
  }
  return written;
}

void deflateAll(const fs::path& root, int level, unsigned threads) {
  // Files are taken one by one, with the thread count applying within each file. The compressed
  // output is dropped, so the row covers reading and compressing but no writing.
  platform::walkRegularFiles(root, [&](const fs::path& file, const std::string&) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    archive::deflateFile(fd, level, threads, [](const unsigned char*, std::size_t) {});
    ::close(fd);
  });
}

// zlib as a single stream per file, the plain way: one thread, default level.
void zlibAll(const fs::path& root) {
  std::vector<unsigned char> in(1 << 20), out(1 << 20);
  platform::walkRegularFiles(root, [&](const fs::path& file, const std::string&) {
    z_stream z{};
    // Negative window bits make zlib emit raw deflate data without its header and checksum. The
    // default level is 6, as the row's label says.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::ifstream f(file, std::ios::binary);
    for (;;) {
      f.read(reinterpret_cast<char*>(in.data()), static_cast<std::streamsize>(in.size()));
      const auto got = f.gcount();
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(got);
      const int flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
      // A full output buffer means deflate may hold more, so it is called again until it leaves
      // room. Each round overwrites the last, as the output is not kept.
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
      } while (z.avail_out == 0);
      if (got == 0) break;
    }
    deflateEnd(&z);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  testing::TempDir data;
  const fs::path out = data.path() / "out";
  setInstallationSettings({});
  service::startServices(data.path().string());
  {
    auto conn = database::connect();
    database::execute(conn,
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                      "INSERT INTO customer (name, phone, address, owner_user_id) "
                      "SELECT '客户' || i, '1380000' || i, '上海市浦东新区某路' || i || '号', 1 FROM n");
  }
  service::stopServices();
  // Taken after the customers are inserted, so the printed time covers the attachment files alone.
  const auto genStart = std::chrono::steady_clock::now();
  // The database file is measured after the services have stopped. This total is the divisor for
  // every phase, including those that walk only the attachment folder.
  const std::uint64_t bytes = generate(data.path(), mib << 20) + fs::file_size(data.path() / "velmora.db");
  std::printf("data set: %.0f MiB (%d cores), generated in %.1f s\n", bytes / 1048576.0,
              archive::defaultDeflateThreads(), seconds(genStart));
  const fs::path root = data.path() / "attachment";

  phase("zlib, one thread, level 6 (reference)", bytes, [&] { zlibAll(root); });
  phase("chunked deflate, one thread, level 1", bytes, [&] { deflateAll(root, 1, 1); });
  phase("chunked deflate, all cores, level 6", bytes, [&] { deflateAll(root, 6, archive::defaultDeflateThreads()); });
  phase("chunked deflate, all cores, level 1", bytes, [&] { deflateAll(root, 1, archive::defaultDeflateThreads()); });

  phase("CreateBackup (streamed, all cores, level 1)", bytes, [&] {
    service::startServices(data.path().string());
    signInAdmin();
    service::Service().CreateBackup(out.string());
    service::stopServices();
  });
  fs::path package;
  // The child cannot hand the package's path back, so it is looked up in the output folder. This
  // must come before the next phase, which adds a file of its own there.
  for (const auto& e : fs::directory_iterator(out)) package = e.path();
  const std::uint64_t packageBytes = fs::file_size(package);
  std::printf("package: %.0f MiB\n", packageBytes / 1048576.0);

  phase("in-memory sealing (whole archive, one call)", bytes, [&] {
    std::ifstream in(package, std::ios::binary);
    // Two buffers of the package's size are held at once, so the peak is about twice the package.
    std::vector<unsigned char> archive(packageBytes), sealed(packageBytes + 16);
    in.read(reinterpret_cast<char*>(archive.data()), static_cast<std::streamsize>(packageBytes));
    const auto key = archive::packageKey("x");
    unsigned char nonce[12] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce);
    int n = 0;
    EVP_EncryptUpdate(ctx, sealed.data(), &n, archive.data(), static_cast<int>(archive.size()));
    EVP_EncryptFinal_ex(ctx, sealed.data() + n, &n);
    EVP_CIPHER_CTX_free(ctx);
    // Only the first byte is written, which leaves the cost of writing the sealed data out of this
    // row.
    std::ofstream(out / "inmemory.bin", std::ios::binary).write(reinterpret_cast<char*>(sealed.data()), 1);
  });

  // Restores into the same data directory the backup was made from, with the generated files still
  // in place. It needs the package from the CreateBackup phase.
  phase("RestoreBackup (streamed)", bytes, [&] {
    service::startServices(data.path().string());
    signInAdmin();
    service::Service().RestoreBackup(package.string());
    service::stopServices();
  });
  return 0;
}
