#pragma once
// A fresh database in a temporary directory for each test, signed out, on the desktop, with the
// default installation settings.
#include <gtest/gtest.h>

#include "base/installation_settings.h"
#include "database/database.h"
#include "service/frame.h"
#include "service/run_mode.h"
#include "testing/temp_dir.h"

namespace velmora::testing {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setInstallationSettings({});
    service::setRunMode(service::RunMode::Desktop);
    service::ClearUser();
    database::Init(dbPath(), attachmentRoot());
  }
  void TearDown() override {
    service::ClearUser();
    try {
      database::Close();
    } catch (...) {
    }
  }
  std::string dbPath() const { return dir.file("velmora.db"); }
  std::string attachmentRoot() const { return dir.file("attachment"); }

  TempDir dir;
};

}  // namespace velmora::testing
