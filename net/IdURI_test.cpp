#include "net/IdURI.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

struct Split {
  std::string protocol, host, path, document, port, bookmark, username, password;
  bool operator==(const Split&) const = default;
};

void PrintTo(const Split& s, std::ostream* out) {
  for (const std::string* field : {&s.protocol, &s.host, &s.path, &s.document, &s.port, &s.bookmark, &s.username,
                                   &s.password}) {
    *out << '[' << *field << ']';
  }
}

Split SplitOf(const std::string& url, Split start = {}) {
  Split s = start;
  TIdURI::ParseURI(url, s.protocol, s.host, s.path, s.document, s.port, s.bookmark, s.username, s.password);
  return s;
}

TEST(URISplit, FeedURLHostWithoutPathAndDecoding) {
  EXPECT_EQ(SplitOf("http://www.brasko.nl/flashfeed.dsp"),
              (Split{"http", "www.brasko.nl", "/", "flashfeed.dsp", "", "", "", ""}));
  EXPECT_EQ(SplitOf("http://www.brasko.nl"), (Split{"http", "www.brasko.nl", "/", "", "", "", "", ""}));
  EXPECT_EQ(SplitOf("http://www.brasko.nl/"), (Split{"http", "www.brasko.nl", "/", "", "", "", "", ""}));
  // Path and document are decoded, and backslashes split like slashes.
  EXPECT_EQ(SplitOf("http://h/my%20dir/a+b%2Fc"), (Split{"http", "h", "/my dir/", "a b/c", "", "", "", ""}));
  EXPECT_EQ(SplitOf("http:\\\\h\\a\\b\\c.dsp"), SplitOf("http://h/a/b/c.dsp"));
}

TEST(URISplit, UserInformationPortAndEmptyUserName) {
  EXPECT_EQ(SplitOf("http://joe:s3cret@example.com:8080/a/b.html"),
              (Split{"http", "example.com", "/a/", "b.html", "8080", "", "joe", "s3cret"}));
  EXPECT_EQ(SplitOf("http://joe@example.com/"), (Split{"http", "example.com", "/", "", "", "", "joe", ""}));
  // An empty user name takes the password with it.
  EXPECT_EQ(SplitOf("http://:s3cret@example.com/x"), (Split{"http", "example.com", "/", "x", "", "", "", ""}));
  // The port is returned as written, even when it is no number (the exchange finds that out).
  EXPECT_EQ(SplitOf("http://example.com:http/"), (Split{"http", "example.com", "/", "", "http", "", "", ""}));
}

TEST(URISplit, QueryStaysUndecodedAndOnlyAHashInTheQueryIsAFragment) {
  EXPECT_EQ(SplitOf("http://h/dir/page%41.dsp?q=%41+b#top"),
              (Split{"http", "h", "/dir/", "pageA.dsp?q=%41+b", "", "top", "", ""}));
  // Without a query a "#" is part of the document.
  EXPECT_EQ(SplitOf("http://h/dir/page.html#top"), (Split{"http", "h", "/dir/", "page.html#top", "", "", "", ""}));
  // Without "?", the first "=" starts the query, and the directory ends at the last "/" before it.
  EXPECT_EQ(SplitOf("http://h/a/b=c/d"), (Split{"http", "h", "/a/", "b=c/d", "", "", "", ""}));
  // A "/" inside the query does not end the directory.
  EXPECT_EQ(SplitOf("http://h/a/b?x=/y/z"), (Split{"http", "h", "/a/", "b?x=/y/z", "", "", "", ""}));
}

TEST(URISplit, RelativeURLKeepsPortAndCredentials) {
  const Split before{"", "", "", "", "8080", "", "joe", "pw"};
  EXPECT_EQ(SplitOf("dir1/dir2/doc.dsp?x=1#frag", before),
              (Split{"", "", "dir1/dir2/", "doc.dsp?x=1", "8080", "frag", "joe", "pw"}));
  EXPECT_EQ(SplitOf("/abs/doc", before), (Split{"", "", "/abs/", "doc", "8080", "", "joe", "pw"}));
  EXPECT_EQ(SplitOf("doc", before), (Split{"", "", "", "doc", "8080", "", "joe", "pw"}));
}

TEST(URLDecode, PercentEscapesPlusAndBrokenEscapes) {
  // Never a NUL byte; an escape without a hexadecimal number goes with its two characters; fewer than two
  // characters after "%" give what is there; an encoded plus stays a plus.
  const std::pair<std::string, std::string> cases[] = {
      {"%41", "A"},    {"%4a%4A", "JJ"},   {"a+b", "a b"}, {"x%00y", "xy"}, {"x%zzy", "xy"}, {"x%4zy", "xy"},
      {"%FF", "\xFF"}, {"ab%4", "ab\x04"}, {"ab%", "ab"},  {"%2B", "+"},    {"", ""}};
  for (const auto& [text, decoded] : cases) EXPECT_EQ(TIdURI::URLDecode(text), decoded) << text;
}

TEST(PathJoin, RelativeRootedParentDotSegmentsSlashRunsAndEmptyCases) {
  EXPECT_EQ(TIdURI::PathJoin("/a/b/", "c/d"), "/a/b/c/d");
  EXPECT_EQ(TIdURI::PathJoin("/a/b/", "../c"), "/a/c");
  EXPECT_EQ(TIdURI::PathJoin("/a/b/", "/x"), "/x");
  EXPECT_EQ(TIdURI::PathJoin("", "/"), "/");
  EXPECT_EQ(TIdURI::PathJoin("/a/b/", "./c"), "/a/b/./c");  // "." stays
  EXPECT_EQ(TIdURI::PathJoin("/a/b", "c"), "/a/b/c");       // a separator is put between
  EXPECT_EQ(TIdURI::PathJoin("/a//b/", "c//d/"), "/a/b/c/d/");
  EXPECT_EQ(TIdURI::PathJoin("/a/b/", ""), "/a/b/");  // an empty relative path keeps the trailing "/"
  EXPECT_EQ(TIdURI::PathJoin("/a/b/", ".."), "/a");
  EXPECT_EQ(TIdURI::PathJoin("/", "../../x"), "/x");  // never above the root
  EXPECT_EQ(TIdURI::PathJoin("/a/", "b..c"), "/a/b..c");
  EXPECT_EQ(TIdURI::PathJoin("/", ""), "/");
  EXPECT_EQ(TIdURI::PathJoin("/", "x/.."), "/");  // back at the root, which stays
}

TEST(URIObject, SettingSplitsAndReadingBuildsTheFullForm) {
  TIdURI uri("http:\\\\joe:pw@example.com:81\\news\\list.dsp?p=1#n");
  EXPECT_EQ(uri.Protocol(), "http");
  EXPECT_EQ(uri.Host(), "example.com");
  EXPECT_EQ(uri.Port(), "81");
  EXPECT_EQ(uri.Path(), "/news/");
  EXPECT_EQ(uri.Document(), "list.dsp?p=1");
  EXPECT_EQ(uri.Bookmark(), "n");
  // Credentials in the text are not taken over.
  EXPECT_EQ(uri.Username(), "");
  EXPECT_EQ(uri.Password(), "");
  uri.SetUsername("ann");
  uri.SetPassword("secret");
  EXPECT_EQ(uri.GetFullURI(), "http://ann:secret@example.com:81/news/list.dsp?p=1#n");
  EXPECT_EQ(uri.GetFullURI(static_cast<unsigned>(TIdURIOptionalFields::ofBookmark)),
            "http://example.com:81/news/list.dsp?p=1#n");
  EXPECT_EQ(uri.URI(), "http://example.com:81/news/list.dsp?p=1");
  uri.SetPassword("");
  EXPECT_EQ(uri.GetFullURI(), "http://ann@example.com:81/news/list.dsp?p=1#n");
}

TEST(URIObject, AnEmptyTextLeavesEveryFieldEmpty) {
  TIdURI uri;
  EXPECT_EQ(uri.Host(), "");
  EXPECT_EQ(uri.Path(), "");
  EXPECT_EQ(uri.GetFullURI(), "://");
}

}  // namespace
