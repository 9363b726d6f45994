#pragma once
// The record of refused sign-ins (table sign_in_refusal): who tried, from which address, when and
// why. Never a password. Kept for 90 days and at most 100,000 rows, the oldest let go first.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace velmora::service {

struct SignInRefusal {
  std::string username;
  std::string address;
  std::string reason;
  std::string createTime;  // "YYYY-MM-DD HH:MM:SS", local time
  bool operator==(const SignInRefusal&) const = default;
};

inline constexpr int kRefusalDaysKept = 90;
inline constexpr std::int64_t kMostRefusalsKept = 100000;
// A name longer than this many code points is cut: the row stays small whatever is typed.
inline constexpr std::size_t kLongestRecordedName = 64;

// Writes one refusal at `at` and lets go of what is past keeping; answers the new row's id. Throws
// velmora::Error ("保存登录拒绝记录失败: …") when the database refuses the write.
std::int64_t recordSignInRefusal(std::string_view username, std::string_view address, std::string_view reason,
                         const platform::LocalDateTime& at);

// The newest first, at most `limit`. Throws velmora::Error on a read failure.
std::vector<SignInRefusal> latestSignInRefusals(int limit);

}  // namespace velmora::service
