#include "platform/data_swap.h"

#include <stdlib.h>

#include <cerrno>
#include <sstream>
#include <system_error>

#include "base/error.h"
#include "base/os_cause.h"
#include "platform/atomic_file.h"
#include "platform/file_ops.h"
#include "platform/fs.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "velmora restore journal 1";

// Whether anything holds the name. A name the system cannot look up is an error, never taken
// for absent: an undo that guessed would skip a move back and leave a mixed data set behind.
bool pathExists(const fs::path& path) { return entryExists(path); }

void removeQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string journalText(const SwapPlan& plan) {
  std::string text(kHeader);
  text += '\n';
  for (const auto& m : plan.moves) text += "move\t" + m.from + "\t" + m.to + "\n";
  for (const auto& a : plan.absent) text += "absent\t" + a + "\n";
  return text;
}

// The plan of a journal; a journal that cannot be read as one is refused rather than guessed at.
SwapPlan parseJournal(const std::string& text, const fs::path& journal) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) {
    throw Error::wrap("恢复数据失败 " + pathToUtf8(journal), "恢复日志无法识别");
  }
  SwapPlan plan;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> parts;
    std::string part;
    std::istringstream fields(line);
    while (std::getline(fields, part, '\t')) parts.push_back(part);
    if (parts.size() == 3 && parts[0] == "move") {
      plan.moves.push_back({parts[1], parts[2]});
    } else if (parts.size() == 2 && parts[0] == "absent") {
      plan.absent.push_back(parts[1]);
    } else {
      throw Error::wrap("恢复数据失败 " + pathToUtf8(journal), "恢复日志无法识别");
    }
  }
  return plan;
}

void renameOrFail(const fs::path& from, const fs::path& to) {
  if (file_ops::rename(from, to) != 0) file_ops::fail("移动文件失败", from, errno);
}

std::string readJournal(const fs::path& journal) {
  const int fd = file_ops::open(journal, O_RDONLY);
  if (fd < 0) file_ops::fail("读取文件失败", journal, errno);
  file_ops::Fd in(fd);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = file_ops::read(in.get(), buffer, sizeof buffer);
    if (got < 0) file_ops::fail("读取文件失败", journal, errno);
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

void removeJournal(const fs::path& journal) {
  if (!file_ops::allowed() || (::unlink(journal.c_str()) != 0 && errno != ENOENT)) {
    file_ops::fail("删除文件失败", journal, errno);
  }
}

}  // namespace

StagingDir::StagingDir(const fs::path& dataDir) {
  static constexpr std::string_view kWhat = "创建临时目录失败";
  std::string pattern = pathToUtf8(dataDir / (std::string(kStagingPrefix) + "XXXXXX"));
  if (!file_ops::allowed()) throw Error::wrap(kWhat, osErrorCause(errno));
  if (mkdtemp(pattern.data()) == nullptr) throw Error::wrap(kWhat, osErrorCause(errno));
  path_ = pathFromUtf8(pattern);
}

StagingDir::~StagingDir() {
  if (!keep_) removeQuietly(path_);
}

void syncDirectory(const fs::path& dir) {
  const int fd = file_ops::open(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) file_ops::fail("同步目录失败", dir, errno);
  file_ops::Fd d(fd);
  if (file_ops::fsync(d.get()) != 0) file_ops::fail("同步目录失败", dir, errno);
}

void beginSwap(const fs::path& dataDir, const SwapPlan& plan) {
  writeFileAtomically(dataDir / kSwapJournalName, journalText(plan));
  syncDirectory(dataDir);
  for (const auto& m : plan.moves) {
    try {
      renameOrFail(dataDir / m.from, dataDir / m.to);
    } catch (const Error& e) {
      throw SwapMoveFailed(e.text(), m.attachments);
    }
  }
}

void undoSwap(const fs::path& dataDir, const SwapPlan& plan) {
  const fs::path journal = dataDir / kSwapJournalName;
  // A committed swap being undone (its new database would not open) gets its journal back first,
  // so a crash half way through the undo is finished at the next start.
  if (!pathExists(journal)) {
    try {
      writeFileAtomically(journal, journalText(plan));
    } catch (const Error&) {
      // The undo itself matters more; without the journal a crash now is the only risk left.
    }
  }
  for (auto m = plan.moves.rbegin(); m != plan.moves.rend(); ++m) {
    const fs::path from = dataDir / m->from;
    const fs::path to = dataDir / m->to;
    if (pathExists(to) && !pathExists(from)) renameOrFail(to, from);
  }
  for (const auto& name : plan.absent) {
    const fs::path path = dataDir / name;
    std::error_code ec;
    if (!file_ops::allowed()) file_ops::fail("删除文件失败", path, errno);
    fs::remove_all(path, ec);
    if (ec) file_ops::fail("删除文件失败", path, ec.value());
  }
  syncDirectory(dataDir);
  removeJournal(journal);
  syncDirectory(dataDir);
}

void commitSwap(const fs::path& dataDir, const fs::path& stagingDir) {
  syncDirectory(stagingDir);
  syncDirectory(dataDir);
  removeJournal(dataDir / kSwapJournalName);
  syncDirectory(dataDir);
}

void recoverInterruptedSwap(const fs::path& dataDir) {
  const fs::path journal = dataDir / kSwapJournalName;
  if (pathExists(journal)) undoSwap(dataDir, parseJournal(readJournal(journal), journal));
  std::error_code ec;
  for (fs::directory_iterator it(dataDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kStagingPrefix, 0) == 0 && it->is_directory(ec) && !it->is_symlink(ec)) removeQuietly(it->path());
    // The temporary of a journal being written when the process was killed: it never became one.
    if (name.rfind(".zvr_", 0) == 0 && name.size() > 9 && name.ends_with(".tmp") && it->is_regular_file(ec) &&
        !it->is_symlink(ec))
      removeQuietly(it->path());
  }
}

}  // namespace velmora::platform
