/*
 * Checks that the data folder is refused without a signed-in user and, for a staff user, is the
 * parent of the attachment root.
 */
#include <gtest/gtest.h>

#include "service/attachment.h"
#include "service/frame.h"
#include "service/service.h"
#include "testing/error_of.h"
#include "testing/temp_dir.h"

namespace velmora::service {
namespace {

using velmora::testing::errorOf;

TEST(DataDirectory, ASignedInUserLearnsTheFolderThatHoldsTheData) {
  velmora::testing::TempDir data;
  InitAttachment(data.file("attachment"));
  Service service;
  ClearUser();
  EXPECT_EQ(errorOf([&] { service.GetDataDirectory(); }), "尚未登录");
  model::SysUser staff;
  staff.id = 2;
  staff.username = "lisi";
  staff.role = "staff";
  SetUser(staff);
  EXPECT_EQ(service.GetDataDirectory(), data.path().string());
  // The user is not held by the local service, so it is cleared for later tests.
  ClearUser();
}

}  // namespace
}  // namespace velmora::service
