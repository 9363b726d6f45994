// Upload and "save a copy" of one large file (1 GiB unless a size in MiB is given), beside cp
// followed by sync of the copy (the store flushes every copy to the disk before its rename; cp
// alone does not). Replacing an existing copy is timed in turns with cp + sync over an existing
// copy, a few rounds, with a second cp + sync as the control of the machine's own spread; the
// medians, each round's ratios to its cp and how many are within 1.3 are printed. Prints seconds, throughput and
// the peak resident memory of each.
//   attachment_copy_bench [MiB] [directory for the files, default the system's temporary one] [rounds, default 5]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "database/database.h"
#include "database/rows.h"
#include "database/sql.h"
#include "model/account.h"
#include "service/attachment.h"
#include "service/attachment_path.h"
#include "service/frame.h"
#include "service/service.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
long statusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// Starts the peak resident size afresh from the current one.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs a program and answers its peak resident size in KiB.
long runProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  return usage.ru_maxrss;
}

void writeSource(const fs::path& path, std::uint64_t bytes) {
  std::vector<char> chunk(1 << 20);
  std::mt19937_64 random(7);
  for (auto& c : chunk) c = static_cast<char>(random());
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t written = 0; written < bytes; written += chunk.size()) {
    chunk[0] = static_cast<char>(written >> 20);  // no two chunks alike
    out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), bytes - written)));
  }
}

void report(const char* what, double seconds, std::uint64_t bytes, long peakKiB, long baseKiB) {
  const double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf("%-28s %8.2f s %9.0f MiB/s   peak resident %7.1f MiB", what, seconds, mib / seconds, peakKiB / 1024.0);
  if (baseKiB >= 0) std::printf(" (%+.1f MiB over the idle program)", (peakKiB - baseKiB) / 1024.0);
  std::printf("\n");
}

// Waits until the disk has nothing left to do for the step before: its pages written (sync) and
// the room of a file it replaced given back (a save lets that go in the background, after it has
// answered), so that no step is timed while the one before still works.
void settle(const fs::path& dir) {
  // Other programs writing to the same disk keep the count moving: five seconds at the most.
  unsigned long long last = 0;
  for (int i = 0; i < 25; ++i) {
    ::sync();
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0) return;
    if (st.f_bfree == last) return;
    last = st.f_bfree;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

double timed(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const std::uint64_t bytes = mib << 20;
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  std::string pattern = (base / "zvr_bench_XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path work = pattern;
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{work};

  database::Init((work / "velmora.db").string(), (work / "attachment").string());
  service::InitAttachment((work / "attachment").string());
  {
    auto conn = database::connect();
    database::Statement admin(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = 1");
    admin.step();
    service::SetUser(database::readRecord<model::SysUser>(admin));
    database::execute(conn,
                      "INSERT INTO customer (name, owner_user_id) VALUES ('c', 1);"
                      "INSERT INTO project (customer_id, project_name, owner_user_id) VALUES (1, 'p', 1);");
  }
  service::Service svc;

  const fs::path source = work / "source.bin";
  std::printf("writing a %llu MiB source file in %s\n", static_cast<unsigned long long>(mib), work.c_str());
  writeSource(source, bytes);
  // On the disk before anything is timed: a source still being written back would slow whichever
  // copy runs next. Then read once, so every run below reads it from a warm page cache alike.
  runProgram({"sync", source.string()});
  {
    std::ifstream in(source, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    }
  }

  std::printf("%-28s %10s %15s\n", "", "time", "throughput");
  const long idle = statusKiB("VmRSS");
  model::UploadResult upload;
  resetPeak();
  settle(work);
  double seconds = timed([&] { upload = svc.UploadProjectAttachment(1, source.string()); });
  report("UploadProjectAttachment", seconds, bytes, statusKiB("VmHWM"), idle);

  const fs::path copy = work / "out" / "copy.bin";
  resetPeak();
  settle(work);
  seconds = timed([&] { svc.SaveAttachmentAs(upload.savePath, copy.string()); });
  report("SaveAttachmentAs (new)", seconds, bytes, statusKiB("VmHWM"), idle);

  const fs::path cpTarget = work / "cp.bin";
  long cpPeak = 0;
  settle(work);
  seconds = timed([&] {
    cpPeak = runProgram({"cp", source.string(), cpTarget.string()});
    runProgram({"sync", cpTarget.string()});
  });
  report("cp, then sync (new)", seconds, bytes, cpPeak, -1);

  // The comparison: each replaces a copy of the same size on the disk, from the same warm source,
  // each from a disk with nothing left to do for the step before (settle, untimed), each ending
  // with its bytes on the disk. A second cp + sync over a copy of its own is the control: how far
  // the machine alone spreads one cp from the next. The three take turns in a rotating order, so
  // a busy moment of a shared disk falls on each alike, and each round's ratios are to its own cp.
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  const fs::path controlTarget = work / "cp-control.bin";
  runProgram({"cp", source.string(), controlTarget.string()});
  // Every copy below reads the same file, the stored attachment, read through once just before
  // (untimed), so none of them pays for a source that fell out of the page cache.
  const fs::path stored = service::resolveAttachmentPath(upload.savePath);
  const auto warm = [&] {
    std::ifstream in(stored, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    }
  };
  std::vector<double> ours, theirs, control, oursRatio, controlRatio;
  long oursPeak = 0;
  auto cpOver = [&](const fs::path& target) {
    settle(work);
    warm();
    return timed([&] {
      cpPeak = runProgram({"cp", stored.string(), target.string()});
      runProgram({"sync", target.string()});
    });
  };
  for (int round = 0; round < rounds; ++round) {
    double t[3] = {0, 0, 0};  // cp, ours, control
    for (int step = 0; step < 3; ++step) {
      const int which = (step + round) % 3;
      if (which == 0) {
        t[0] = cpOver(cpTarget);
        report("cp over it, then sync", t[0], bytes, cpPeak, -1);
      } else if (which == 1) {
        settle(work);
        warm();
        resetPeak();
        t[1] = timed([&] { svc.SaveAttachmentAs(upload.savePath, copy.string()); });
        oursPeak = std::max(oursPeak, statusKiB("VmHWM"));
        report("SaveAttachmentAs (replace)", t[1], bytes, statusKiB("VmHWM"), idle);
      } else {
        t[2] = cpOver(controlTarget);
        report("control: cp over, sync", t[2], bytes, cpPeak, -1);
      }
    }
    theirs.push_back(t[0]);
    ours.push_back(t[1]);
    control.push_back(t[2]);
    oursRatio.push_back(t[1] / t[0]);
    controlRatio.push_back(t[2] / t[0]);
    std::printf("round %d: SaveAttachmentAs / cp %.2f, control cp / cp %.2f\n", round + 1, t[1] / t[0], t[2] / t[0]);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  const auto within = [](const std::vector<double>& ratios) {
    return std::count_if(ratios.begin(), ratios.end(), [](double r) { return r <= 1.3; });
  };
  const auto largest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  std::printf("\nreplacing a %llu MiB copy, median of %d rounds each: SaveAttachmentAs %.2f s, cp + sync %.2f s, "
              "control cp + sync %.2f s; ratio of medians %.2f; SaveAttachmentAs peak resident %+.1f MiB over the "
              "idle program\n",
              static_cast<unsigned long long>(mib), rounds, median(ours), median(theirs), median(control),
              median(ours) / median(theirs), (oursPeak - idle) / 1024.0);
  std::printf("per round, to that round's cp: SaveAttachmentAs median %.2f, worst %.2f, %ld of %d within 1.3; "
              "control median %.2f, worst %.2f, %ld of %d within 1.3\n",
              median(oursRatio), largest(oursRatio), static_cast<long>(within(oursRatio)), rounds,
              median(controlRatio), largest(controlRatio), static_cast<long>(within(controlRatio)), rounds);
  fs::remove(controlTarget);
  fs::remove(copy);
  fs::remove(cpTarget);
  fs::remove(service::resolveAttachmentPath(upload.savePath));

  database::Close();
  return 0;
}
