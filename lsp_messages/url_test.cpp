#include "lsp_messages/url.h"

#include <gtest/gtest.h>

namespace torvane::lsp_types {
namespace {

TEST(UrlTest, SerializesAsTheStandardDoes) {
  const struct {
    const char *input;
    const char *href;
  } cases[] = {
      {"file:///home/u/a.py", "file:///home/u/a.py"},
      {"  file:///home/u/a b.py\n", "file:///home/u/a%20b.py"},
      {"FILE:///C:/x/../y", "file:///C:/y"},
      {"file:///c%3A/Users/x.py", "file:///c%3A/Users/x.py"},
      {"file://localhost/x", "file:///x"},
      {"file://server/share/x.py", "file://server/share/x.py"},
      {"file:/x/./y/..", "file:///x/"},
      {"file:C:\\x\\y", "file:///C:/x/y"},
      {"HTTP://EXAMPLE.com:80/a?b c#d e", "http://example.com/a?b%20c#d%20e"},
      {"https://user:pa@ss@h.org:8443/p", "https://user:pa%40ss@h.org:8443/p"},
      {"http://[::1]/", "http://[::1]/"},
      {"http://[1:0:0:0:0:0:0:2]/", "http://[1::2]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://b\xc3\xbc"
       "cher.de/",
       "http://xn--bcher-kva.de/"},
      {"untitled:Untitled-1", "untitled:Untitled-1"},
      {"vscode-notebook-cell:/a.ipynb#W1sZmlsZQ==", "vscode-notebook-cell:/a.ipynb#W1sZmlsZQ=="},
      {"git:/a/b?{\"path\":\"x\"}", "git:/a/b?{%22path%22:%22x%22}"},
      {"file:///a^b`c{d}", "file:///a^b%60c%7Bd%7D"},
      {"mailto:x@y.z", "mailto:x@y.z"},
      {"foo://h/%7e/\xe2\x82\xac", "foo://h/%7e/%E2%82%AC"},
  };
  for (const auto &c : cases) {
    Result<Url> url = Url::parse(c.input);
    ASSERT_TRUE(url.ok()) << c.input << ": " << url.error().message();
    EXPECT_EQ(url->as_str(), c.href) << c.input;
  }
}

TEST(UrlTest, RefusesWithTheParsersReason) {
  const struct {
    const char *input;
    const char *failure;
  } cases[] = {
      {"main.py", "relative URL without a base: \"main.py\""},
      {"", "relative URL without a base: \"\""},
      {"/abs/path.py", "relative URL without a base: \"/abs/path.py\""},
      {"http://", "empty host: \"http://\""},
      {"http://h:99999/", "invalid port number: \"http://h:99999/\""},
      {"http://h:1x/", "invalid port number: \"http://h:1x/\""},
      {"http://[::1/", "invalid IPv6 address: \"http://[::1/\""},
      {"http://1.2.3.4.5/", "invalid IPv4 address: \"http://1.2.3.4.5/\""},
      {"http://a<b/", "invalid domain character: \"http://a<b/\""},
      {"a\"b", "relative URL without a base: \"a\\\"b\""},
  };
  for (const auto &c : cases) {
    Result<Url> url = Url::parse(c.input);
    ASSERT_FALSE(url.ok()) << c.input;
    EXPECT_EQ(url.error().message(), c.failure);
  }
}

TEST(UrlTest, Parts) {
  Url url = *Url::parse("https://h.org:8443/a/b?q=1#f");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.host(), "h.org");
  EXPECT_EQ(url.port(), 8443);
  EXPECT_EQ(url.path(), "/a/b");
  EXPECT_EQ(url.query(), "q=1");
  EXPECT_EQ(url.fragment(), "f");
  Url opaque = *Url::parse("untitled:Untitled-1");
  EXPECT_EQ(opaque.host(), std::nullopt);
  EXPECT_EQ(opaque.path(), "Untitled-1");
  EXPECT_EQ(Url::parse("file:///x")->host(), "");
}

} // namespace
} // namespace torvane::lsp_types
