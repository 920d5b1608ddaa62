// The GObject owner's reference counting and the curl owners.
#include <gtest/gtest.h>

#include "platform/curl.hpp"
#include "platform/gobject.hpp"

namespace ostrel::platform {
namespace {

// Weak-reference callback that records, through the flag it was given, that the object was
// finalized.
void note_finalized(gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }

TEST(GObjectOwner, CopiesShareTheObjectAndTheLastOneReleasesIt) {
  bool finalized = false;
  auto* raw = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_weak_ref(raw, note_finalized, &finalized);
  {
    GObjectPtr<GObject> owner(raw);  // takes the creation reference
    auto copy = owner;
    auto extra = GObjectPtr<GObject>::ref(raw);
    // One reference from the adopted creation reference, one from the copy and one from ref. The
    // move below transfers a reference without changing the count.
    EXPECT_EQ(raw->ref_count, 3u);
    GObjectPtr<GObject> moved(std::move(copy));
    EXPECT_EQ(raw->ref_count, 3u);
    EXPECT_FALSE(finalized);
  }
  // Leaving the scope drops all three references, and only the last release finalizes the object.
  EXPECT_TRUE(finalized);
}

TEST(CurlOwners, UrlPartsOfAParsedUrl) {
  CurlUrl url = make_curl_url();
  ASSERT_TRUE(url);
  ASSERT_EQ(curl_url_set(url.get(), CURLUPART_URL, "https://api.example/v1/x?y=1", 0), CURLUE_OK);
  EXPECT_EQ(curl_url_part(url.get(), CURLUPART_HOST), "api.example");
  EXPECT_EQ(curl_url_part(url.get(), CURLUPART_QUERY), "y=1");
  // A URL without user information gives an empty string, not an error.
  EXPECT_EQ(curl_url_part(url.get(), CURLUPART_USER), "");

  CurlSlist headers;
  ASSERT_TRUE(append_header(headers, "A: 1"));
  ASSERT_TRUE(append_header(headers, "B: 2"));
  ASSERT_NE(headers.get(), nullptr);
  EXPECT_STREQ(headers->data, "A: 1");
  EXPECT_STREQ(headers->next->data, "B: 2");
  EXPECT_TRUE(make_curl_easy());
}

}  // namespace
}  // namespace ostrel::platform
