// Benchmarks of the desktop program (needs a display with a window manager: bench/desktop/run).
//
//   desktop_bench startup VELMORA [RUNS [VELMORA...]]
//                                         the real program, started RUNS times, from process start
//                                         to: its window mapped, its network and web processes
//                                         started, and the sign-in screen drawn in the window (read
//                                         back from the X server); on a first start (empty
//                                         directory) and on a later start, with the program's
//                                         own start-up trace stage by stage. Further programs
//                                         (other builds) take turns with the first, and each
//                                         is compared with it run by run; the machine's load
//                                         is printed before and after.
//   desktop_bench page [RUNS]             the embedded front end in the program's web view, in
//                                         process, stage by stage from creating the view: web
//                                         process started, load committed and finished, the
//                                         page's scripts run, the sign-in form in the page, fonts
//                                         ready, its first frame, bridge calls made, form drawn.
//   desktop_bench bridge [CALLS]          round trips through the desktop transport from the page,
//                                         one after another and many at once, beside the engine's
//                                         own limit and the same calls made straight on the
//                                         dispatcher; in rounds that take turns, so that a busy
//                                         machine slows every row alike.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatcher.h"
#include <nlohmann/json.hpp>

#include "host/embedded_files.h"
#include "host/gtk/bridge_script.h"
#include "host/gtk/web_view_harness.h"
#include "service/service.h"
#include "service/startup.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The steady clock never jumps when the system time is set, so differences stay valid; the result
// keeps fractions of a millisecond.
double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Summary {
  double median, min, max;
};
// Takes a copy, because sorting would destroy the run order that the callers' vectors keep. The
// list must not be empty: front() and back() need a value, so callers check first or pass lists
// that have at least one.
Summary summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // For an even count this is the upper of the two middle values: of 4 sorted values it takes
  // index 2, the third; of 7 it takes index 3, the true middle.
  return {values[values.size() / 2], values.front(), values.back()};
}
void printSummary(const char* label, const std::vector<double>& values, const char* unit = "ms") {
  // An empty list is normal here, for instance when each run failed, and must not reach
  // summarise().
  if (values.empty()) {
    std::printf("%-58s no samples\n", label);
    return;
  }
  const Summary s = summarise(values);
  std::printf("%-58s median %8.1f %s   min %8.1f   max %8.1f   (%zu runs)\n", label, s.median, unit, s.min, s.max,
              values.size());
}

// Creates a new directory that belongs to the caller, who must also remove it.
fs::path freshDirectory() {
  std::string pattern = (fs::temp_directory_path() / "zvr_bench_XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, which is why the pattern is a writable
  // string and is itself returned.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The helper processes a process has started, by name (WebKitWebProcess, WebKitNetworkProcess):
// the kernel lists each thread's children; names are cut to 15 characters.
std::set<std::string> helperNames(pid_t pid, std::set<pid_t>* seen = nullptr) {
  std::set<std::string> names;
  const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
  // With the error code, a process that has already gone gives an empty walk instead of an
  // exception.
  std::error_code error;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child; children >> child;) {
      // Children listed in `seen` are left out, so a caller can ask only for those started after
      // it took a snapshot. The set is read here, not extended.
      if (seen != nullptr && seen->count(child)) continue;
      std::ifstream comm(fs::path("/proc") / std::to_string(child) / "comm");
      std::string name;
      // A child may exit between the two reads; its name can then not be read and it is skipped.
      if (std::getline(comm, name)) names.insert(name);
    }
  }
  return names;
}
// The same walk as helperNames(), but by process id. Taken before a view is created, it tells that
// view's processes from those already running.
std::set<pid_t> childPids(pid_t pid) {
  std::set<pid_t> pids;
  std::error_code error;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child; children >> child;) pids.insert(child);
  }
  return pids;
}
// Compares prefixes because of the 15 character cut: WebKitWebProcess is listed as
// "WebKitWebProces" and WebKitNetworkProcess as "WebKitNetworkPr". A prefix longer than 15
// characters would match nothing.
bool startsWith(const std::set<std::string>& names, std::string_view prefix) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(prefix); });
}

// --- The real program, seen from the X server ------------------------------------------------

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// Finds a window through the window manager: it reads the list of managed windows from the root
// window and takes the first whose _NET_WM_PID is the given process. Without a window manager that
// keeps the list, or before the window is managed, the answer is nullopt, so callers poll.
std::optional<Window> windowOfProcess(Display* display, pid_t pid) {
  const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
  const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so up to 4096 windows are read.
  if (XGetWindowProperty(display, DefaultRootWindow(display), clientList, 0, 4096, False, XA_WINDOW, &type, &format,
                         &count, &remaining, &data) != Success || data == nullptr) {
    return std::nullopt;
  }
  std::optional<Window> found;
  // Xlib hands out properties of format 32 as an array of unsigned long, 8 bytes each on 64-bit
  // Linux, so the data is read as Window and not as a 32-bit type.
  const auto* windows = reinterpret_cast<Window*>(data);
  for (unsigned long i = 0; i < count && !found; ++i) {
    unsigned char* pidData = nullptr;
    unsigned long n, left;
    if (XGetWindowProperty(display, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left,
                           &pidData) == Success && pidData != nullptr) {
      // A window without the property can still answer with success and no items; the count is
      // checked before the value is read.
      if (n == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(pidData)) == pid) found = windows[i];
      // Each property read allocates its own buffer, which has to be freed within the loop.
      XFree(pidData);
    }
  }
  XFree(data);
  return found;
}

// A blank page is one colour; the sign-in screen (gradient, card, fields, text) is many.
bool pageIsDrawn(Display* display, Window window) {
  XWindowAttributes attributes;
  // The server refuses to read the image of a window that is not viewable, so that case answers
  // "not drawn yet" before any pixels are asked for.
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  std::set<unsigned long> colours;
  // Three rows across the middle of the window stand for the whole: at a height of 900 they are
  // rows 300, 450 and 600. Reading single rows keeps a poll cheap enough to repeat every few
  // milliseconds.
  for (int row : {attributes.height / 3, attributes.height / 2, attributes.height * 2 / 3}) {
    XImage* image = XGetImage(display, window, 0, row, attributes.width, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    // Every second pixel is enough to count colours and halves the work.
    for (int x = 0; x < attributes.width; x += 2) colours.insert(XGetPixel(image, x, 0));
    XDestroyImage(image);
  }
  // The colours of the three rows are counted together. A blank page gives 1 and stays well below
  // the limit; a page with only a few flat areas does too.
  return colours.size() >= 12;
}

// Asks the window manager to close the window, so the program goes through its ordinary shutdown
// and its exit status means something. Killing it would hide a failure on the way out.
void closeLikeAUser(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager or a user's tool
  // The message goes to the root window with the substructure masks, since that is where a window
  // manager listens for such requests.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // The caller makes no further X call while it waits for the exit, so without the flush the
  // message could stay in Xlib's buffer and the program would keep running.
  XFlush(display);
}

// One start of the program. Times are in ms since just before the fork, and -1 means the event was
// not seen.
struct StartSample {
  double mapped = -1, network = -1, web = -1, drawn = -1;
  int status = -1;
  // The program's own start-up trace: stage and ms since the fork, in the order written.
  std::vector<std::pair<std::string, double>> stages;
};

// The monotonic clock has one time base for all processes of the machine, so stamps written by the
// started program can be compared with a reading taken here before the fork.
double monotonicMillis() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Lines "velmora-startup MONOTONIC_MS SINCE_FIRST_MS STAGE" of the program's standard error.
std::vector<std::pair<std::string, double>> readTrace(const fs::path& file, double forkedAt) {
  std::vector<std::pair<std::string, double>> stages;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    constexpr std::string_view prefix = "velmora-startup ";
    // Standard error can also hold other output; only lines with the prefix belong to the trace.
    if (!line.starts_with(prefix)) continue;
    std::istringstream fields(line.substr(prefix.size()));
    double monotonic = 0, sinceFirst = 0;
    std::string stage;
    // The second number is read only to get past it. A line whose numbers cannot be read is
    // dropped.
    if (!(fields >> monotonic >> sinceFirst)) continue;
    // The stage is the rest of the line and may contain spaces. With forkedAt 5200, the line
    // "velmora-startup 5230.5 12.0 window shown" becomes the stage "window shown" at 30.5 ms.
    std::getline(fields >> std::ws, stage);
    stages.emplace_back(stage, monotonic - forkedAt);
  }
  return stages;
}

// Compares the end of the line, where the stage stands, so the numbers before it need no parsing.
// The file is read from the start on each call; one that does not exist yet answers false.
bool traceHas(const fs::path& file, std::string_view stage) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with(stage)) return true;
  }
  return false;
}

// Starts the program once and polls it from outside until its page is drawn, then closes it and
// collects its exit status and trace. It returns only after the process has been reaped, so the
// caller can start the next one in the same directory.
StartSample startOnce(Display* display, const fs::path& program, const fs::path& workingDirectory) {
  StartSample sample;
  const fs::path traceFile = workingDirectory / "startup-trace.txt";
  // Read right before the fork on both clocks: forkedAt places the program's own trace stamps,
  // `start` the sightings made here.
  const double forkedAt = monotonicMillis();
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leaves with _exit on failure, so it does not flush the parent's copied output
    // buffers or run its destructors a second time.
    if (chdir(workingDirectory.c_str()) != 0) _exit(127);
    // Close-on-exec applies to this descriptor only. The copy made by dup2 does not inherit the
    // flag, so standard error still leads to the file after the exec.
    const int err = open(traceFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err < 0 || dup2(err, STDERR_FILENO) < 0) _exit(127);
    setenv("VELMORA_TRACE_STARTUP", "1", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    // Reached only when the exec failed; the parent then sees an early exit instead of waiting out
    // its 30 seconds.
    _exit(127);
  }
  std::optional<Window> window;
  while (millisSince(start) < 30000) {
    // The assignment keeps the window once found, so the first sighting sets the time and the
    // window list is not searched again.
    if (!window && (window = windowOfProcess(display, pid))) sample.mapped = millisSince(start);
    // Walking /proc costs time in each round and stops once both processes have been seen.
    if (sample.network < 0 || sample.web < 0) {
      const auto helpers = helperNames(pid);
      if (sample.network < 0 && startsWith(helpers, "WebKitNetwork")) sample.network = millisSince(start);
      if (sample.web < 0 && startsWith(helpers, "WebKitWebProc")) sample.web = millisSince(start);
    }
    if (window && pageIsDrawn(display, *window)) {
      sample.drawn = millisSince(start);
      break;
    }
    // This call reaps the process, so it must not be waited for again below. `drawn` is still -1
    // here, which makes the caller count the start as failed whatever the status says.
    if (waitpid(pid, &sample.status, WNOHANG) == pid) return sample;  // ended early: a failure
    // The pause plus the cost of one round of polling is the resolution of the times taken here.
    std::this_thread::sleep_for(2ms);
  }
  // The page reports its first frame a moment after the frame is on the screen; the trace is
  // complete once the program has reached the place after it.
  for (int i = 0; sample.drawn >= 0 && i < 300 && !traceHas(traceFile, "after the first frame"); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  if (window) closeLikeAUser(display, *window);
  int status = 0;
  // Gives the program about 20 seconds to end by itself. The call that reaps it fills in `status`
  // and ends the loop.
  for (int i = 0; i < 2000 && waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
  // If the loop has already reaped the process, this call returns -1 and leaves `status` as it
  // was. Only 0 means that it is still running and has to be killed.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // An end by signal, the kill above included, becomes -1 and so counts as a failure.
  sample.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read after the process has ended, so no line is still to come.
  sample.stages = readTrace(traceFile, forkedAt);
  std::error_code ignored;
  fs::remove(traceFile, ignored);
  std::this_thread::sleep_for(300ms);  // the web view's helper processes wind down
  return sample;
}

// The stages of the program's trace and the bench's own sightings, in the order first seen.
struct StageTable {
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> values;
  void add(const std::string& stage, double value) {
    // The check has to come before the next line, where operator[] creates the entry and the stage
    // would no longer look new.
    if (!values.count(stage)) order.push_back(stage);
    values[stage].push_back(value);
  }
  void addSample(const StartSample& sample) {
    // Sorted by time: stages of threads that ran side by side appear where they happened.
    std::vector<std::pair<double, std::string>> all;
    for (const auto& [stage, at] : sample.stages) all.emplace_back(at, stage);
    // Added without a check, because callers pass only samples that were drawn, and a page is
    // looked at only once its window was found. The helper processes can be missed between two
    // polls, so they are checked.
    all.emplace_back(sample.mapped, "(window mapped, seen from X)");
    if (sample.network >= 0) all.emplace_back(sample.network, "(network process running)");
    if (sample.web >= 0) all.emplace_back(sample.web, "(web process running)");
    all.emplace_back(sample.drawn, "(sign-in form drawn, read back from X)");
    std::stable_sort(all.begin(), all.end());
    for (const auto& [at, stage] : all) add(stage, at);
  }
  void print(const char* title) const {
    std::printf("%s\n", title);
    // Ordered by median, so the table reads as the start went.
    std::vector<std::pair<double, std::string>> rows;
    // Each stage in `order` has at least one value, because add() stores both together;
    // summarise() relies on that.
    for (const auto& stage : order) rows.emplace_back(summarise(values.at(stage)).median, stage);
    // The pairs compare by median first and by stage name when medians are equal.
    std::stable_sort(rows.begin(), rows.end());
    for (const auto& [median, stage] : rows) printSummary(("    " + stage).c_str(), values.at(stage));
  }
};

// What one program showed over all its runs. "First" is the start in a fresh directory, "later"
// the second start in the same one. The plain lists skip failed starts, so their positions do not
// tell the run; the ByRun lists keep one entry per run for that.
struct StartFigures {
  std::vector<double> firstMapped, firstDrawn, laterMapped, laterNetwork, laterWeb, laterDrawn;
  StageTable firstStages, laterStages;
  // The drawn figure of each run in run order, NaN where the run failed: runs of different
  // programs taken side by side are compared pair by pair.
  std::vector<double> firstDrawnByRun, laterDrawnByRun;
};

// The load of the machine, as the kernel reports it (1, 5 and 15 minute averages).
std::string machineLoad() {
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  if (!(in >> one >> five >> fifteen)) return "unknown";
  char text[96];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f on %u cores", one, five, fifteen,
                std::thread::hardware_concurrency());
  return text;
}

// Starts that took 300 ms or more over the median: a start that waited on something shows up
// here even when the median hides it.
std::size_t slowStarts(const std::vector<double>& drawn) {
  if (drawn.empty()) return 0;
  const double median = summarise(drawn).median;
  // With a median of 900 the limit is 1200, so of 850, 900 and 1250 one start is counted.
  return static_cast<std::size_t>(std::count_if(drawn.begin(), drawn.end(), [&](double d) { return d >= median + 300; }));
}

// Each run's figure of a program minus that of the same run of the first program.
std::vector<double> pairedDifferences(const std::vector<double>& of, const std::vector<double>& first) {
  std::vector<double> differences;
  // The same index means the same run. For {900, NaN, 950} against {880, 870, 940} the result is
  // {20, 10}: the failed run drops out of both sides. A negative difference means faster than the
  // first program.
  for (std::size_t i = 0; i < of.size() && i < first.size(); ++i) {
    if (!std::isnan(of[i]) && !std::isnan(first[i])) differences.push_back(of[i] - first[i]);
  }
  return differences;
}

// Several programs (a build before and after a change) take turns run by run, so that a machine
// busy with other work for a while slows each of them alike.
int benchStartup(const std::vector<fs::path>& programs, int runs) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  // A window can disappear between being listed and being read. Xlib's default handler would end
  // the bench on such an error; with this one the call just reports failure.
  XSetErrorHandler(ignoreXErrors);
  const std::string loadBefore = machineLoad();
  // One entry per program, at the same index as in `programs`.
  std::vector<StartFigures> figures(programs.size());
  for (int run = 0; run < runs; ++run) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      StartFigures& f = figures[p];
      // A new directory for each program in each run, with its own copy of the program, keeps what
      // one run leaves behind away from the next. The program is started with `elsewhere` as its
      // working directory, not the one it lies in.
      const fs::path dir = freshDirectory();
      fs::copy_file(programs[p], dir / "velmora");
      const fs::path elsewhere = dir / "elsewhere";
      fs::create_directory(elsewhere);
      // Both starts share the directory: the first finds it empty, the second finds what the first
      // left there.
      for (int start = 0; start < 2; ++start) {
        const StartSample sample = startOnce(display, dir / "velmora", elsewhere);
        // A start counts only if the page appeared and the program then ended with exit code 0, so
        // a crash on closing is a failure too.
        const bool drawn = sample.drawn >= 0 && sample.status == 0;
        (start == 0 ? f.firstDrawnByRun : f.laterDrawnByRun).push_back(drawn ? sample.drawn : std::nan(""));
        // The NaN has been stored by now, so skipping the rest does not shift the later runs in
        // the ByRun lists.
        if (!drawn) {
          std::fprintf(stderr, "run %d: the program did not show its page or failed (status %d)\n", run,
                       sample.status);
          continue;
        }
        (start == 0 ? f.firstMapped : f.laterMapped).push_back(sample.mapped);
        (start == 0 ? f.firstDrawn : f.laterDrawn).push_back(sample.drawn);
        (start == 0 ? f.firstStages : f.laterStages).addSample(sample);
        if (start == 1 && sample.network >= 0) f.laterNetwork.push_back(sample.network);
        if (start == 1 && sample.web >= 0) f.laterWeb.push_back(sample.web);
      }
      fs::remove_all(dir);
    }
  }
  XCloseDisplay(display);
  std::printf("Machine load (1, 5, 15 min) before the runs: %s; after: %s\n", loadBefore.c_str(),
              machineLoad().c_str());
  for (std::size_t p = 0; p < programs.size(); ++p) {
    const StartFigures& f = figures[p];
    std::printf("Real program (%s), process start to:\n", programs[p].c_str());
    printSummary("  window mapped, first start (database created)", f.firstMapped);
    printSummary("  sign-in screen drawn, first start (database created)", f.firstDrawn);
    printSummary("  window mapped, later start", f.laterMapped);
    printSummary("  network process started, later start", f.laterNetwork);
    printSummary("  web process started, later start", f.laterWeb);
    printSummary("  sign-in screen drawn, later start", f.laterDrawn);
    std::printf("  starts 300 ms or more over their median (a stall, not noise): first %zu, later %zu\n",
                slowStarts(f.firstDrawn), slowStarts(f.laterDrawn));
    f.firstStages.print("  stage by stage (VELMORA_TRACE_STARTUP=1), ms since process start, first start:");
    f.laterStages.print("  stage by stage (VELMORA_TRACE_STARTUP=1), ms since process start, later start:");
  }
  if (programs.size() > 1) {
    std::printf("Run by run against the first program (%s),\n  sign-in screen drawn, this one's time minus "
                "the first's:\n",
                programs[0].c_str());
    for (std::size_t p = 1; p < programs.size(); ++p) {
      std::printf("  %s\n", programs[p].c_str());
      printSummary("    first start", pairedDifferences(figures[p].firstDrawnByRun, figures[0].firstDrawnByRun));
      printSummary("    later start", pairedDifferences(figures[p].laterDrawnByRun, figures[0].laterDrawnByRun));
    }
  }
  return 0;
}

// --- In process: the page in the program's web view --------------------------------------------

struct ServiceFixture {
  // The order of the members matters: the directory exists before the service and the dispatcher
  // are built, and the constructor's body, which starts the services in it, runs after all three.
  fs::path dir = freshDirectory();
  velmora::service::Service service;
  velmora::bridge::Dispatcher dispatcher{service};
  ServiceFixture() { velmora::service::startServices(dir.string()); }
  ~ServiceFixture() {
    // The services are stopped before their directory is removed, so they do not lose files while
    // still running.
    velmora::service::stopServices();
    fs::remove_all(dir);
  }
};

// Marks the page's own stages, in ms since the epoch, from a script of the bench's that runs
// at document start after the bridge script.
constexpr const char* kStageScript = R"JS(
(() => {
  const marks = (window.benchStages = {});
  const at = () => performance.timeOrigin + performance.now();
  marks.documentStart = at();
  document.addEventListener("DOMContentLoaded", () => { marks.scriptsRun = at(); });
  const look = () => {
    if (marks.formInPage || !document.querySelector("input[type=password]")) return false;
    marks.formInPage = at();
    document.fonts.ready.then(() => { marks.fontsReady = at(); });
    requestAnimationFrame(() => { marks.formFrame = at(); });
    return true;
  };
  new MutationObserver((_, observer) => { if (look()) observer.disconnect(); })
    .observe(document, { childList: true, subtree: true });
})();
)JS";

// The page's marks are performance.timeOrigin plus performance.now(), which is time since the
// epoch. Only the system clock can be compared with them; the steady clock has another origin.
double epochMillis() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Every message to the bridge's handler, whoever handles it: an emission hook runs before them.
struct BridgeMessages {
  std::atomic<int> count{0};
  // Holds a time only when count is above 0.
  double first = -1;  // epoch ms
};
gboolean countBridgeMessage(GSignalInvocationHint* hint, guint, const GValue*, gpointer data) {
  auto* messages = static_cast<BridgeMessages*>(data);
  // The hook is installed without a detail and so sees the messages of other handlers as well; the
  // detail carries the handler's name and sorts them out.
  if (hint->detail == g_quark_from_string(velmora::host::gtk::kBridgeHandlerName)) {
    // The old value of the counter is 0 for the first message only, so later messages do not move
    // the time.
    if (messages->count++ == 0) messages->first = epochMillis();
  }
  return TRUE;  // stay installed
}

// The map sorts by name, so the printing code brings its own list to show the stages in the order
// they happen.
struct PageStages {
  std::map<std::string, std::vector<double>> byName;
  void add(const std::string& name, double value) { byName[name].push_back(value); }
};

// Builds a new view for each run on one shared set of services. Times come from three places:
// signals of the view, polling of /proc and of the window's pixels, and marks that the page keeps
// for itself. They are brought to one zero point, the moment before the view is created.
int benchPage(int runs) {
  namespace testing = velmora::host::gtk::testing;
  if (!testing::initGtk()) return 1;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  XSetErrorHandler(ignoreXErrors);
  ServiceFixture fixture;
  BridgeMessages messages;
  // Signals exist once their class does.
  gpointer managerClass = g_type_class_ref(WEBKIT_TYPE_USER_CONTENT_MANAGER);
  const guint signal = g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
  g_type_class_unref(managerClass);
  g_signal_add_emission_hook(signal, 0, countBridgeMessage, &messages, nullptr);

  PageStages stages;
  std::vector<double> callsBeforeDrawn, processes;
  for (int run = 0; run < runs; ++run) {
    // The hook stays installed over all runs and writes to the same object, so each run has to
    // start from a cleared count.
    messages.count = 0;
    messages.first = -1;
    // Taken before the view exists; helper processes left over from an earlier run are then not
    // taken for those of this one.
    const std::set<pid_t> before = childPids(getpid());
    // The two clocks are read together: epochStart is the zero point for the page's marks, `start`
    // for what is measured in this process.
    const double epochStart = epochMillis();
    const auto start = Clock::now();
    testing::WebViewHarness harness(velmora::host::findEmbeddedFile, fixture.dispatcher);
    WebKitUserScript* script = webkit_user_script_new(kStageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // The script has to be added before the load begins, or it would miss the start of the
    // document.
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(harness.view()), script);
    webkit_user_script_unref(script);

    // The signal's callback is a plain function and cannot capture, so its results and the start
    // time travel through this struct.
    struct Host {
      double committed = -1, finished = -1;
      Clock::time_point start;
    } host{-1, -1, start};
    g_signal_connect(harness.view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       auto* h = static_cast<Host*>(data);
                       if (event == WEBKIT_LOAD_COMMITTED) h->committed = millisSince(h->start);
                       if (event == WEBKIT_LOAD_FINISHED) h->finished = millisSince(h->start);
                     }),
                     &host);
    webkit_web_view_load_uri(harness.view(), testing::WebViewHarness::kStartUri);

    double webProcess = -1, networkProcess = -1, drawn = -1;
    const Window window = harness.xid();
    testing::runUntil(
        [&] {
          if (webProcess < 0 || networkProcess < 0) {
            // helperNames() takes a pointer to a changeable set, so it gets a copy of the constant
            // snapshot.
            std::set<pid_t> seen = before;
            const auto helpers = helperNames(getpid(), &seen);
            if (webProcess < 0 && startsWith(helpers, "WebKitWebProc")) webProcess = millisSince(start);
            if (networkProcess < 0 && startsWith(helpers, "WebKitNetwork")) networkProcess = millisSince(start);
          }
          // The pixels are read only after the load has finished, so "drawn" is never earlier than
          // "load finished", even if the form was visible before.
          if (host.finished >= 0 && pageIsDrawn(display, window)) drawn = millisSince(start);
          return drawn >= 0;
        },
        20s);
    // `host` is destroyed before `harness` at the end of the run. Without the disconnect, a signal
    // sent while the view is taken down would write to a dead object.
    g_signal_handlers_disconnect_by_data(harness.view(), &host);
    if (drawn < 0) {
      std::fprintf(stderr, "run %d: the sign-in form was not drawn\n", run);
      continue;
    }
    // Copied before the page is asked for its marks, so messages sent after that moment are not
    // counted.
    const int calls = messages.count;
    const double firstCall = messages.first;
    auto marks = harness.evaluate("return window.benchStages;");
    if (!marks) continue;
    const auto parsed = nlohmann::json::parse(*marks);
    const auto mark = [&](const char* name) {
      // A mark the page did not set becomes -1; one set at epochStart + 350 becomes 350.
      return parsed.contains(name) ? parsed[name].get<double>() - epochStart : -1.0;
    };
    stages.add("web process started", webProcess);
    stages.add("network process started", networkProcess);
    {
      // Counts the web processes this run has added. The snapshot is checked first, so names are
      // read only for new children.
      int webProcesses = 0;
      for (pid_t child : childPids(getpid())) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        if (!before.count(child) && std::getline(comm, name) && name.starts_with("WebKitWebProc")) ++webProcesses;
      }
      processes.push_back(webProcesses);
    }
    stages.add("load committed", host.committed);
    stages.add("load finished", host.finished);
    stages.add("page scripts run (DOMContentLoaded)", mark("scriptsRun"));
    stages.add("sign-in form in the page", mark("formInPage"));
    stages.add("fonts ready", mark("fontsReady"));
    stages.add("first frame with the form", mark("formFrame"));
    // Without a call `first` is still -1, and the difference would be a huge negative number in
    // the table.
    if (calls > 0) stages.add("first bridge call", firstCall - epochStart);
    stages.add("sign-in form drawn (read back from X)", drawn);
    callsBeforeDrawn.push_back(calls);
  }
  XCloseDisplay(display);
  std::printf("Embedded front end in the program's web view (in process), view created to:\n");
  // These names must match those passed to stages.add() letter for letter; a name that is not
  // found leaves its row out without a message.
  for (const char* name : {"web process started", "network process started", "load committed", "load finished",
                           "page scripts run (DOMContentLoaded)", "sign-in form in the page", "fonts ready",
                           "first frame with the form", "first bridge call", "sign-in form drawn (read back from X)"}) {
    const auto found = stages.byName.find(name);
    if (found != stages.byName.end()) printSummary((std::string("  ") + name).c_str(), found->second);
  }
  printSummary("  bridge calls the page made before it was drawn", callsBeforeDrawn, "calls");
  printSummary("  web processes started for the view", processes, "procs");
  return 0;
}

// --- Round trips through the transport --------------------------------------------------------

constexpr std::string_view kBridgePage = R"(<!doctype html><html><head><meta charset="utf-8">
<script type="module" src="/assets/loop.js"></script></head><body>bridge</body></html>)";
// The loops run inside the page, so the time does not include a trip from this program per call.
// settle() turns a refusal into a normal answer, so operations that fail can be timed too. In the
// concurrent loops nothing is awaited between checking `started` and raising it, so 16 workers
// still make exactly `count` calls.
constexpr std::string_view kLoop = R"(
const service = window.go.service.Service;
const settle = (p) => p.then(() => true, () => false);
// The engine's own limit: a message answered at once on the main thread, no operation, no thread.
window.rawSequential = async (count) => {
  const start = performance.now();
  for (let i = 0; i < count; i++) await window.webkit.messageHandlers.benchEcho.postMessage(i);
  return performance.now() - start;
};
window.rawConcurrent = async (count, inFlight) => {
  const start = performance.now();
  let started = 0;
  const worker = async () => {
    while (started < count) { started++; await window.webkit.messageHandlers.benchEcho.postMessage(started); }
  };
  await Promise.all(Array.from({ length: inFlight }, worker));
  return performance.now() - start;
};
// Calls one after another; answers the wall time in ms.
window.sequential = async (name, args, count) => {
  const start = performance.now();
  for (let i = 0; i < count; i++) await settle(service[name](...args));
  return performance.now() - start;
};
// `inFlight` calls kept going at once until `count` have been answered.
window.concurrent = async (name, args, count, inFlight) => {
  const start = performance.now();
  let started = 0;
  const worker = async () => { while (started < count) { started++; await settle(service[name](...args)); } };
  await Promise.all(Array.from({ length: inFlight }, worker));
  return performance.now() - start;
};
)";
const velmora::host::EmbeddedFile kBridgeFiles[] = {
    {"index.html", kBridgePage, "text/html; charset=utf-8"},
    {"assets/loop.js", kLoop, "text/javascript; charset=utf-8"},
};
// Stands in for the program's own file lookup. Paths in the table have no leading slash, although
// the page asks for /assets/loop.js. The result points into a static table, so nobody has to free
// it; unknown paths give null.
const velmora::host::EmbeddedFile* findBridgeFile(std::string_view path) {
  for (const auto& file : kBridgeFiles) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

int benchBridge(int calls) {
  if (!velmora::host::gtk::testing::initGtk()) return 1;
  ServiceFixture fixture;
  velmora::host::gtk::testing::WebViewHarness harness(findBridgeFile, fixture.dispatcher);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(harness.view());
  // Connected before the handler is registered below, so a message cannot arrive with nobody to
  // answer it.
  g_signal_connect(content, "script-message-with-reply-received::benchEcho",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     // The answer has to be created in the script context the message came from.
                     JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "{\"ok\":true}");
                     webkit_script_message_reply_return_value(reply, value);
                     g_object_unref(value);
                     // Tells WebKit that the message has been handled and its reply given.
                     return TRUE;
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "benchEcho", nullptr);
  if (!harness.load()) return 1;
  // The page's script is a module and may run after the rest of the page is there, so the rounds
  // wait until its functions exist. evaluate() gives its result as text, hence the comparison with
  // "true".
  velmora::host::gtk::testing::runUntil([&] {
    auto result = harness.evaluate("return typeof window.sequential === 'function';");
    return result && *result == "true";
  });

  struct Case {
    const char* label;
    const char* name;
    const char* args;
  } cases[] = {
      {"CurrentUserInfo, signed out (answers 尚未登录)", "CurrentUserInfo", "[]"},
      {"Logout (no value)", "Logout", "[]"},
      {"ToggleUserEnable(\"x\") (refused by the bridge)", "ToggleUserEnable", "[\"x\"]"},
  };
  // Rows take turns, one slice of the calls each per round, and each figure is the median of
  // its rounds: a machine busy with other work for a while slows every row alike.
  constexpr int kRounds = 9;
  // Each round gets a ninth of the calls, rounded down: 2000 gives 222, so 1998 are made per row.
  // For fewer than 9 calls the slice is 1, which also keeps the divisions below away from zero.
  const int slice = std::max(1, calls / kRounds);
  struct Row {
    std::string label, sequential, concurrent;
    // Null for the row that measures only the engine, which has no call on the dispatcher to
    // compare with. Otherwise it points into `cases`, which outlives the rows.
    const Case* c = nullptr;
    std::vector<double> direct, perCall, perSecond;
  };
  std::vector<Row> rows;
  rows.push_back({"WebKit message answered at once (the limit)", "window.rawSequential(%n)",
                  "window.rawConcurrent(%n, 16)", nullptr, {}, {}, {}});
  for (const auto& c : cases) {
    // The arguments are already a JSON list, which is also valid JavaScript: for ToggleUserEnable
    // this gives 'ToggleUserEnable', ["x"].
    const std::string quoted = std::string("'") + c.name + "', " + c.args;
    rows.push_back({c.label, "window.sequential(" + quoted + ", %n)", "window.concurrent(" + quoted + ", %n, 16)", &c,
                    {}, {}, {}});
  }
  // Works on a copy, so the row's text keeps its %n for the next round. It replaces one %n, and
  // each text has exactly one: with a slice of 222, the first row becomes "return await
  // window.rawSequential(222);".
  const auto withCount = [&](std::string text) {
    text.replace(text.find("%n"), 2, std::to_string(slice));
    return "return await " + text + ";";
  };
  for (int round = 0; round < kRounds; ++round) {
    for (auto& row : rows) {
      if (row.c != nullptr) {
        const auto start = Clock::now();
        for (int i = 0; i < slice; ++i) fixture.dispatcher.call(row.c->name, row.c->args);
        // Milliseconds for the slice become microseconds per call: 222 calls in 11.1 ms are 50 µs
        // each.
        row.direct.push_back(millisSince(start) * 1000.0 / slice);
      }
      auto sequential = harness.evaluate(withCount(row.sequential));
      auto concurrent = harness.evaluate(withCount(row.concurrent));
      // One failed loop ends the whole bench, since a row with fewer rounds than the others could
      // not be compared with them.
      if (!sequential || !concurrent) {
        std::fprintf(stderr, "the page loop failed: %s\n", harness.lastError().c_str());
        return 1;
      }
      row.perCall.push_back(std::stod(*sequential) * 1000.0 / slice);
      // Calls per second from the wall time of the whole slice: 222 calls in 111 ms are 2000 per
      // second. It is not the inverse of the time per call, as 16 calls overlap.
      row.perSecond.push_back(slice / (std::stod(*concurrent) / 1000.0));
    }
  }
  std::printf("Bridge round trips, %d rounds of %d calls, medians:\n", kRounds, slice);
  std::printf("  %-46s %14s %14s %14s %14s\n", "operation", "direct µs", "page seq µs", "(min - max)", "page ×16 /s");
  for (const auto& row : rows) {
    const Summary perCall = summarise(row.perCall);
    const std::string range = std::to_string(static_cast<int>(perCall.min)) + " - " +
                              std::to_string(static_cast<int>(perCall.max));
    // The engine's row has no direct figures, and summarise() cannot take an empty list, so a dash
    // is printed in that column.
    if (row.direct.empty()) {
      std::printf("  %-46s %14s %14.1f %14s %14.0f\n", row.label.c_str(), "-", perCall.median, range.c_str(),
                  summarise(row.perSecond).median);
    } else {
      std::printf("  %-46s %14.1f %14.1f %14s %14.0f\n", row.label.c_str(), summarise(row.direct).median,
                  perCall.median, range.c_str(), summarise(row.perSecond).median);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "startup" && argc > 2) {
      std::vector<fs::path> programs{fs::absolute(argv[2])};
      // Further programs start at the fourth argument because the third is the number of runs, so
      // comparing needs that number: "startup A 7 B" runs A and B 7 times each.
      for (int i = 4; i < argc; ++i) programs.push_back(fs::absolute(argv[i]));
      // atoi turns text that is not a number into 0, which gives no runs and a table of "no
      // samples".
      return benchStartup(programs, argc > 3 ? std::atoi(argv[3]) : 7);
    }
    if (mode == "page") return benchPage(argc > 2 ? std::atoi(argv[2]) : 7);
    if (mode == "bridge") return benchBridge(argc > 2 ? std::atoi(argv[2]) : 2000);
  } catch (const std::exception& e) {
    // Failures thrown along the way, such as a directory that cannot be made or a program that
    // cannot be copied, end here with exit code 1. Wrong usage gives 2.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: desktop_bench startup VELMORA [RUNS [VELMORA...]] | page [RUNS] | bridge [CALLS]\n");
  return 2;
}
