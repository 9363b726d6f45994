/*
 * Checks the two pure functions of the scheme, which need neither a display nor a web view.
 */
#include "host/gtk/asset_scheme.h"

#include <gtest/gtest.h>

namespace velmora::host::gtk {
namespace {

// An empty asset stands for a request that must end in a 404: a folder, another host or no host at
// all.
TEST(AssetPathFor, MapsThePageAddressSpaceOntoTheTree) {
  struct Case {
    const char* host;
    const char* path;
    const char* asset;
  } cases[] = {
      {"app", "/", "index.html"},
      {"app", "", "index.html"},
      {"app", "/index.html", "index.html"},
      {"app", "/assets/index-1a2b.js", "assets/index-1a2b.js"},
      {"app", "//assets/a.css", "assets/a.css"},
      {"app", "/assets/", ""},
      {"other", "/", ""},
      {"", "/index.html", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(assetPathFor(c.host, c.path), c.asset) << c.host << c.path;
}

TEST(IsAppUri, AcceptsThePageOriginOnly) {
  for (const char* uri : {"velmora://app/", "velmora://app", "velmora://app/#/login", "velmora://app/assets/x.js"}) {
    EXPECT_TRUE(isAppUri(uri)) << uri;
  }
  for (const char* uri : {"velmora://application/", "velmora://app.evil/", "velmora://other/", "http://app/",
                          "https://example.com/", "file:///etc/passwd", "about:blank", "data:text/html,x",
                          "javascript:alert(1)", ""}) {
    EXPECT_FALSE(isAppUri(uri)) << uri;
  }
}

}  // namespace
}  // namespace velmora::host::gtk
