// Cost of one bridge call end to end through the dispatcher: decode the JSON arguments, check
// the signed-in user, read the database, encode the result. Prints calls per second on one
// thread and on all cores (Google Benchmark's items_per_second).
//   ListUsers        sign-in and administrator check, one read by primary key, encode a list
//   CurrentUserInfo  sign-in check and encode, no database: the bridge's own overhead
//   Login refused    argument count refused before anything runs
#include <benchmark/benchmark.h>

#include <thread>

#include "base/installation_settings.h"
#include "bridge/dispatcher.h"
#include "database/database.h"
#include "database/sql.h"
#include "service/service.h"
#include "testing/temp_dir.h"

namespace {

using velmora::bridge::Dispatcher;

struct World {
  World() {
    velmora::database::Init(dir.file("velmora.db"), dir.file("attachment"));
    if (!dispatcher.call("Login", R"(["admin","tulip4Rx"])").ok) std::abort();
  }
  velmora::testing::TempDir dir;
  velmora::service::Service service;
  Dispatcher dispatcher{service};
};

World& world() {
  static World w;
  return w;
}

void run(benchmark::State& state, const char* name, const char* args) {
  const Dispatcher& d = world().dispatcher;
  for (auto _ : state) {
    auto reply = d.call(name, args);
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}

void ListUsers(benchmark::State& state) { run(state, "ListUsers", "[]"); }

// The same SQL straight through SQLite on the same connection: the floor for ListUsers.
void ListUsersSqlOnly(benchmark::State& state) {
  world();
  for (auto _ : state) {
    auto conn = velmora::database::connect();
    velmora::database::Statement query(conn, "SELECT id, username, role, enable, create_time FROM sys_user ORDER BY id ASC");
    while (query.step()) benchmark::DoNotOptimize(query.columnText(1));
  }
  state.SetItemsProcessed(state.iterations());
}
void CurrentUserInfo(benchmark::State& state) { run(state, "CurrentUserInfo", "[]"); }
void LoginRefused(benchmark::State& state) { run(state, "Login", R"(["admin"])"); }

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(ListUsers)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(ListUsersSqlOnly)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(CurrentUserInfo)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(LoginRefused)->Threads(1)->Threads(kCores)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
