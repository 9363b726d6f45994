#pragma once
// The program's services started on a fresh data directory, stopped and removed with the object.
#include "service/startup.h"
#include "testing/temp_dir.h"

namespace velmora::testing {

class ServicesInTempDir {
 public:
  ServicesInTempDir() { service::startServices(dir_.path().string()); }
  ~ServicesInTempDir() { service::stopServices(); }
  ServicesInTempDir(const ServicesInTempDir&) = delete;
  ServicesInTempDir& operator=(const ServicesInTempDir&) = delete;

  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

}  // namespace velmora::testing
