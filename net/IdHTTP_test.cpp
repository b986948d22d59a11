#include "net/IdHTTP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/IdTestSupport.h"
#include "testing/ScriptedPeer.h"

namespace {

using Peer = ScriptedPeer;

// Reads never wait longer than this in these tests, so a client that waits for bytes that never come fails the
// test instead of hanging it.
constexpr int kTestReadTimeoutMs = 5000;

const std::string kEndOfHead = "\r\n\r\n";
const std::string kUserAgent = "User-Agent: Mozilla/3.0 (compatible; Brasko tracker)\r\n";

std::string Url(const Peer& peer, const std::string& path = "/flashfeed.dsp") {
  return "http://127.0.0.1:" + std::to_string(peer.Port()) + path;
}

// A reply with the given status line and header lines (each without its line end) and the body as it stands.
std::string Reply(const std::string& status, const std::vector<std::string>& headers, const std::string& body) {
  std::string text = "HTTP/1.1 " + status + "\r\n";
  for (const std::string& header : headers) text += header + "\r\n";
  return text + "\r\n" + body;
}

std::string Ok(const std::string& body, std::vector<std::string> headers = {}) {
  headers.insert(headers.begin(), "Content-Length: " + std::to_string(body.size()));
  return Reply("200 OK", headers, body);
}

struct Client {
  Client() : http(nullptr) {
    http.SetReadTimeout(kTestReadTimeoutMs);
    http.OnStatus = [this](TObject*, TIdStatus, const std::string& text) { statuses.push_back(text); };
  }
  TIdHTTP http;
  std::vector<std::string> statuses;
};

// The peer must have run its whole script: a step that did not happen is a failure too.
void ExpectScriptDone(const Peer& peer) {
  EXPECT_TRUE(peer.WaitDone(kTestReadTimeoutMs));
  EXPECT_EQ(peer.Error(), "");
}

// ---- the request on the wire ----

TEST(HTTPRequest, FirstFetchSendsExactlyTheFiveLinesAndAnEmptyLine) {
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("hello"))});
  Client c;
  EXPECT_EQ(c.http.Get(Url(peer)), "hello");
  ExpectScriptDone(peer);
  // No Connection header, and no port in the Host line although the URL names one.
  EXPECT_EQ(peer.Received(),
            "GET /flashfeed.dsp HTTP/1.1\r\n"
            "Content-Type: text/html\r\n"
            "Host: 127.0.0.1\r\n"
            "Accept: text/html, */*\r\n" +
                kUserAgent + "\r\n");
}

TEST(HTTPRequest, SecondFetchReusesTheConnectionDropsContentTypeAndSendsTheCookie) {
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("one", {"Set-Cookie: site=brasko; path=/"})),
             Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("two"))});
  Client c;
  EXPECT_EQ(c.http.Get(Url(peer)), "one");
  EXPECT_EQ(c.http.Get(Url(peer)), "two");
  ExpectScriptDone(peer);
  EXPECT_EQ(peer.Connections(), 1u);
  const std::string first = peer.Received(0).substr(0, peer.Received(0).find(kEndOfHead) + 4);
  EXPECT_EQ(peer.Received(0).substr(first.size()),
            "GET /flashfeed.dsp HTTP/1.1\r\n"
            "Host: 127.0.0.1\r\n"
            "Accept: text/html, */*\r\n" +
                kUserAgent + "Cookie: site=brasko\r\n\r\n");
}

TEST(HTTPRequest, AUrlWithAPortAndNoPathConnectsThereAndAsksForTheRoot) {
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("root"))});
  Client c;
  EXPECT_EQ(c.http.Get("http://127.0.0.1:" + std::to_string(peer.Port())), "root");
  ExpectScriptDone(peer);
  EXPECT_EQ(peer.Received().substr(0, peer.Received().find("\r\n")), "GET / HTTP/1.1");
  EXPECT_NE(peer.Received().find("\r\nHost: 127.0.0.1\r\n"), std::string::npos);
  EXPECT_EQ(c.http.Port(), peer.Port());
}

TEST(HTTPRequest, WithoutCookiesAllowedNoStoreIsMadeAndTheContentTypeStays) {
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("one", {"Set-Cookie: a=1; path=/"})),
             Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("two"))});
  Client c;
  c.http.SetAllowCookies(false);
  c.http.Get(Url(peer));
  c.http.Get(Url(peer));
  ExpectScriptDone(peer);
  EXPECT_EQ(c.http.CookieManager(), nullptr);
  const std::string received = peer.Received();
  const std::string second = received.substr(received.find(kEndOfHead) + 4);
  EXPECT_NE(second.find("Content-Type: text/html\r\n"), std::string::npos);
  EXPECT_EQ(second.find("Cookie"), std::string::npos);
}

// ---- keeping and replacing the connection ----

TEST(HTTPConnection, ConnectionCloseMakesTheNextFetchConnectAnew) {
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("one", {"Connection: close"})), Peer::Accept(),
             Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("two"))});
  Client c;
  EXPECT_EQ(c.http.Get(Url(peer)), "one");
  EXPECT_FALSE(c.http.Connected());
  EXPECT_EQ(c.http.Get(Url(peer)), "two");
  ExpectScriptDone(peer);
  EXPECT_EQ(peer.Connections(), 2u);
  EXPECT_TRUE(c.http.Connected());
}

TEST(HTTPConnection, AKeptConnectionTheServerClosedWhileIdleIsReplacedBeforeTheNextRequest) {
  // The server closes one second after its reply; the client's next fetch comes later and must not be written on
  // the dead connection.
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("one")), Peer::Sleep(1000), Peer::Close(), Peer::Accept(),
             Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("two"))});
  Client c;
  EXPECT_EQ(c.http.Get(Url(peer)), "one");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(c.http.Get(Url(peer)), "two");
  ExpectScriptDone(peer);
  EXPECT_EQ(peer.Connections(), 2u);
  EXPECT_EQ(peer.Received(0).find("GET", 1), std::string::npos);  // the first connection saw one request only
}

TEST(HTTPConnection, AKeptConnectionResetWhileIdleIsReplacedToo) {
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("one")), Peer::Sleep(300), Peer::Reset(), Peer::Accept(),
             Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("two"))});
  Client c;
  EXPECT_EQ(c.http.Get(Url(peer)), "one");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(c.http.Get(Url(peer)), "two");
  ExpectScriptDone(peer);
}

TEST(HTTPConnection, APeerThatClosesAfterTheRequestWasWrittenStillFailsTheFetch) {
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("one")), Peer::ReadUntil(kEndOfHead), Peer::Close()});
  Client c;
  EXPECT_EQ(c.http.Get(Url(peer)), "one");
  EXPECT_EQ(MessageOf<EIdConnClosedGracefully>([&] { c.http.Get(Url(peer)); }), "Connection Closed Gracefully.");
  ExpectScriptDone(peer);
  EXPECT_FALSE(c.http.Connected());
  EXPECT_EQ(c.http.RedirectCount(), 0);
}

TEST(HTTPConnection, ARefusedConnectionRaisesTheSocketError) {
  int port;
  {
    Peer closed({});
    port = closed.Port();
  }
  Client c;
  try {
    c.http.Get("http://127.0.0.1:" + std::to_string(port) + "/flashfeed.dsp");
    FAIL() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.LastError(), 10061);
    EXPECT_EQ(e.Message(), "Socket Error # 10061\r\nConnection refused.");
  }
  EXPECT_EQ(c.http.RedirectCount(), 0);
}

// ---- reading the body ----

TEST(HTTPBody, ChunkedBodiesAndTheChunkSizeRule) {
  struct Case {
    const char* name;
    std::string chunks;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"a space before an extension", "5 ;name=value\r\nhello\r\n0\r\n\r\n", "hello"},
      {"upper-case digits and leading zeros", "000A\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
      {"two chunks", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", "abcde"},
      // The extension follows the size without a space: the size is unreadable and ends the body at once.
      {"an extension without a space", "5;name=value\r\nhello\r\n0\r\n\r\n", ""},
      {"a sign", "+5\r\nhello\r\n0\r\n\r\n", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Reply("200 OK", {"Transfer-Encoding: chunked"}, test.chunks))});
    Client c;
    EXPECT_EQ(c.http.Get(Url(peer)), test.expected);
    ExpectScriptDone(peer);
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), "Chunk Started"), c.statuses.end());
  }
}

TEST(HTTPBody, LeftOversOfAnUnreadableChunkSizeDoNotReachTheNextFetch) {
  // "hello" is read and discarded as the line after the sizes; "0" and the empty line stay unread. The next fetch
  // must not take them for its reply.
  Peer peer({Peer::ReadUntil(kEndOfHead),
             Peer::Send(Reply("200 OK", {"Transfer-Encoding: chunked"}, "5;x\r\nhello\r\n0\r\n\r\n")), Peer::Accept(),
             Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("next"))});
  Client c;
  EXPECT_EQ(c.http.Get(Url(peer)), "");
  EXPECT_EQ(c.http.Get(Url(peer)), "next");
  ExpectScriptDone(peer);
  EXPECT_EQ(peer.Connections(), 2u);
}

TEST(HTTPBody, ALargeChunkedBodyArrivesWhole) {
  const std::string block(1000, 'x');
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Reply("200 OK", {"Transfer-Encoding: chunked"}, "")),
             Peer::Send("30D40\r\n"), Peer::SendRepeated(block, 200), Peer::Send("\r\n1\r\n!\r\n0\r\n\r\n")});
  Client c;
  const std::string body = c.http.Get(Url(peer));
  ExpectScriptDone(peer);
  ASSERT_EQ(body.size(), 200001u);
  EXPECT_EQ(body.substr(199998), "xx!");
}

TEST(HTTPBody, WithoutLengthOrChunkingTheBodyIsEverythingUntilTheServerCloses) {
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Reply("200 OK", {"Server: test"}, "part one, ")), Peer::Sleep(100),
             Peer::Send("part two"), Peer::Close()});
  Client c;
  EXPECT_EQ(c.http.Get(Url(peer)), "part one, part two");
  ExpectScriptDone(peer);
  EXPECT_FALSE(c.http.Connected());
}

TEST(HTTPBody, TransferEncodingWithACapitalCIsNotChunked) {
  Peer peer({Peer::ReadUntil(kEndOfHead),
             Peer::Send(Reply("200 OK", {"Transfer-Encoding: Chunked"}, "5\r\nhello\r\n0\r\n\r\n")), Peer::Close()});
  Client c;
  EXPECT_EQ(c.http.Get(Url(peer)), "5\r\nhello\r\n0\r\n\r\n");
  ExpectScriptDone(peer);
}

TEST(HTTPBody, EveryByteValueComesBackUnchanged) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::string body = all + all.substr(128);  // 128..255 twice, and a NUL inside
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Ok(body))});
  Client c;
  EXPECT_EQ(c.http.Get(Url(peer)), body);
  ExpectScriptDone(peer);
}

TEST(HTTPBody, TheStreamFormAppendsAtTheStreamsPosition) {
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("body"))});
  Client c;
  TMemoryStream stream;
  stream.WriteBuffer("head:", 5);
  c.http.Get(Url(peer), stream);
  ExpectScriptDone(peer);
  EXPECT_EQ(stream.DataString(), "head:body");
}

TEST(HTTPBody, EmptyAndBrokenLengths) {
  struct Case {
    const char* name;
    std::string lengthLine;
    std::string sent;
    bool kept;  // whether the connection may carry the next request
  };
  const std::vector<Case> cases = {
      {"zero", "Content-Length: 0", "", true},
      {"negative", "Content-Length: -5", "hello", false},
      {"no number", "Content-Length: five", "hello", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Peer peer(
        {Peer::ReadUntil(kEndOfHead), Peer::Send(Reply("200 OK", {test.lengthLine}, test.sent)), Peer::Sleep(200)});
    Client c;
    EXPECT_EQ(c.http.Get(Url(peer)), "");
    EXPECT_EQ(c.http.Connected(), test.kept);
    ExpectScriptDone(peer);
  }
}

TEST(HTTPBody, AContinueReplyIsSkipped) {
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send("HTTP/1.1 100 Continue\r\n\r\n"), Peer::Sleep(50),
             Peer::Send(Ok("after continue"))});
  Client c;
  EXPECT_EQ(c.http.Get(Url(peer)), "after continue");
  EXPECT_EQ(c.http.ResponseCode(), 200);
  ExpectScriptDone(peer);
}

// A memory stream that remembers the largest size it was asked to take.
class SizeRecordingStream : public TMemoryStream {
 public:
  void SetSize(int64_t size) override {
    largest = std::max(largest, size);
    TMemoryStream::SetSize(size);
  }
  int64_t largest = 0;
};

TEST(HTTPBody, AHugeAnnouncedLengthIsNotReservedBeforeTheBytesCome) {
  // Two gigabytes announced, five bytes sent: the fetch fails when the server closes, and the stream never had to
  // hold room for bytes that did not come.
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Reply("200 OK", {"Content-Length: 2147483647"}, "hello")),
             Peer::Close()});
  Client c;
  SizeRecordingStream stream;
  EXPECT_EQ(MessageOf<EIdConnClosedGracefully>([&] { c.http.Get(Url(peer), stream); }),
            "Connection Closed Gracefully.");
  ExpectScriptDone(peer);
  EXPECT_LE(stream.largest, 16 << 20);
}

TEST(HTTPBody, ABodyLargerThanTheAdvanceSizeArrivesWhole) {
  std::string block;
  for (int i = 0; i < 4096; ++i) block += static_cast<char>('a' + i % 26);
  const size_t blocks = (3u << 20) / block.size();  // 3 MiB, in sends the peer makes quickly
  Peer peer({Peer::ReadUntil(kEndOfHead),
             Peer::Send(Reply("200 OK", {"Content-Length: " + std::to_string(blocks * block.size())}, "")),
             Peer::SendRepeated(block, blocks)});
  Client c;
  const std::string body = c.http.Get(Url(peer));
  ExpectScriptDone(peer);
  std::string expected;
  for (size_t i = 0; i < blocks; ++i) expected += block;
  EXPECT_TRUE(body == expected) << "a body of " << body.size() << " bytes";
}

TEST(HTTPBody, AHeaderBlockWithoutEndFailsTheFetchInsteadOfGrowingWithoutLimit) {
  // Too many short lines, and a few lines that are each within the line bound but together too large.
  const std::string shortLine = "X-Filler: 1\r\n";
  const std::string longLine = "X-Filler: " + std::string(1000000, 'a') + "\r\n";
  struct Case {
    std::string line;
    size_t count;
  };
  for (const Case& test : {Case{shortLine, kIdMaxHeaderLines + 10}, Case{longLine, 6}}) {
    Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send("HTTP/1.1 200 OK\r\n"),
               Peer::SendRepeated(test.line, test.count), Peer::Send("\r\n")});
    Client c;
    EXPECT_EQ(MessageOf<EIdHTTPHeaderTooLarge>([&] { c.http.Get(Url(peer)); }), "Reply header too large.");
    EXPECT_FALSE(c.http.Connected());
  }
}

// ---- statuses that end the fetch ----

TEST(HTTPStatus, ARedirectEndsTheFetchWithTheStatusLineCodeAndBody) {
  Peer peer({Peer::ReadUntil(kEndOfHead),
             Peer::Send(Reply("302 Found", {"Location: http://127.0.0.1/elsewhere", "Content-Length: 5"}, "moved"))});
  Client c;
  try {
    c.http.Get(Url(peer));
    FAIL() << "no exception";
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.Message(), "HTTP/1.1 302 Found");
    EXPECT_EQ(e.ErrorCode(), 302);
    EXPECT_EQ(e.ErrorBody(), "moved");
  }
  ExpectScriptDone(peer);
  EXPECT_EQ(c.http.RedirectCount(), 0);
}

TEST(HTTPStatus, AnErrorStatusKeepsTheConnectionUsable) {
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Reply("404 Not Found", {"Content-Length: 9"}, "not here!")),
             Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("fine"))});
  Client c;
  EXPECT_EQ(MessageOf<EIdHTTPProtocolException>([&] { c.http.Get(Url(peer)); }), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(c.http.Get(Url(peer)), "fine");
  ExpectScriptDone(peer);
  EXPECT_EQ(peer.Connections(), 1u);
}

TEST(HTTPStatus, NoContentAndMalformedReplies) {
  struct Case {
    const char* name;
    std::vector<Peer::Step> reply;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"204", {Peer::Send(Reply("204 No Content", {"Server: test"}, ""))}, "Undefined situation"},
      {"no number in the status line",
       {Peer::Send(Reply("OK", {"Content-Length: 0"}, ""))},
       "'OK' is not a valid integer value"},
      {"close before the status line", {Peer::Close()}, "Connection Closed Gracefully."},
      {"close before the first header line",
       {Peer::Send("HTTP/1.1 200 OK\r\n"), Peer::Close()},
       "Connection Closed Gracefully."},
      // The header lines that came are used, and a success whose connection is gone cannot be read.
      {"close after the first header line",
       {Peer::Send("HTTP/1.1 200 OK\r\nServer: test\r\n"), Peer::Close()},
       "Undefined situation"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<Peer::Step> script = {Peer::ReadUntil(kEndOfHead)};
    script.insert(script.end(), test.reply.begin(), test.reply.end());
    Peer peer(script);
    Client c;
    EXPECT_EQ(MessageOf<Exception>([&] { c.http.Get(Url(peer)); }), test.message);
    ExpectScriptDone(peer);
    EXPECT_EQ(c.http.RedirectCount(), 0);
  }
}

TEST(HTTPStatus, URLsThatCannotBeFetchedSendNothing) {
  Client c;
  EXPECT_EQ(MessageOf<EIdUnknownProtocol>([&] { c.http.Get("ftp://127.0.0.1/file"); }), "");
  EXPECT_EQ(MessageOf<EIdIOHandlerPropInvalid>([&] { c.http.Get("https://127.0.0.1:1/"); }),
            "IOHandler value is not valid");
  EXPECT_EQ(MessageOf<EConvertError>([&] { c.http.Get("http://127.0.0.1:web/"); }),
            "'web' is not a valid integer value");
  c.http.ProxyParams().SetProxyServer("proxy.invalid");
  EXPECT_EQ(MessageOf<EIdException>([&] { c.http.Get("http://127.0.0.1:1/"); }),
            "Connections through a proxy are not supported.");
  EXPECT_FALSE(c.http.Connected());
}

// ---- redirects and authentication, when asked for ----

TEST(HTTPRedirect, FollowedRedirectsResolveAgainstTheCurrentTarget) {
  Peer peer({Peer::ReadUntil(kEndOfHead),
             Peer::Send(Reply("302 Found", {"Location: next/page%20two", "Content-Length: 4"}, "gone")),
             Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("arrived"))});
  Client c;
  c.http.SetHandleRedirects(true);
  std::vector<std::string> seen;
  c.http.OnRedirect = [&](TObject*, std::string& dest, int& count, bool& handled, TIdHTTPMethod&) {
    seen.push_back(dest + " #" + std::to_string(count) + (handled ? " handled" : ""));
  };
  TMemoryStream stream;
  c.http.Get(Url(peer, "/dir/start.html"), stream);
  ExpectScriptDone(peer);
  EXPECT_EQ(stream.DataString(), "arrived");  // the redirect's own body is not in it
  EXPECT_EQ(seen, std::vector<std::string>{"next/page two #1 handled"});
  const std::string second = peer.Received().substr(peer.Received().find(kEndOfHead) + 4);
  EXPECT_EQ(second.substr(0, second.find("\r\n")), "GET /dir/next/page two HTTP/1.1");
  EXPECT_EQ(peer.Connections(), 1u);
}

TEST(HTTPRedirect, TheRequestLimitEndsAnEndlessRedirectWithAnEmptyResult) {
  std::vector<Peer::Step> script;
  for (int i = 0; i < 3; ++i) {
    script.push_back(Peer::ReadUntil(kEndOfHead));
    script.push_back(Peer::Send(Reply("301 Moved", {"Location: /again", "Content-Length: 0"}, "")));
  }
  Peer peer(script);
  Client c;
  c.http.SetHandleRedirects(true);
  c.http.SetRedirectMaximum(3);
  EXPECT_EQ(c.http.Get(Url(peer)), "");
  ExpectScriptDone(peer);
  EXPECT_EQ(c.http.Response().Location(), "/again");
}

TEST(HTTPRedirect, AHandlerThatRefusesEndsTheFetch) {
  Peer peer(
      {Peer::ReadUntil(kEndOfHead), Peer::Send(Reply("307 Temporary", {"Location: /x", "Content-Length: 0"}, ""))});
  Client c;
  c.http.SetHandleRedirects(true);
  c.http.OnRedirect = [](TObject*, std::string&, int&, bool& handled, TIdHTTPMethod&) { handled = false; };
  EXPECT_EQ(MessageOf<EIdHTTPProtocolException>([&] { c.http.Get(Url(peer)); }), "HTTP/1.1 307 Temporary");
  ExpectScriptDone(peer);
}

TEST(HTTPAuthorization, WithoutAHandlerA401EndsTheFetch) {
  Peer peer(
      {Peer::ReadUntil(kEndOfHead),
       Peer::Send(Reply("401 Unauthorized", {"WWW-Authenticate: Basic realm=\"x\"", "Content-Length: 2"}, "no"))});
  Client c;
  try {
    c.http.Get(Url(peer));
    FAIL() << "no exception";
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorCode(), 401);
    EXPECT_EQ(e.ErrorBody(), "no");
  }
  ExpectScriptDone(peer);
}

TEST(HTTPAuthorization, AnAcceptedBasicLoginIsSentAgainEvenOnANewConnection) {
  // The server closes after its 401; the credentials the handler accepted must still go out on the new connection.
  Peer peer({Peer::ReadUntil(kEndOfHead),
             Peer::Send(Reply("401 Unauthorized",
                              {"WWW-Authenticate: Basic realm=\"x\"", "Content-Length: 0", "Connection: close"}, "")),
             Peer::Accept(), Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("welcome"))});
  Client c;
  int asked = 0;
  c.http.OnAuthorization = [&](TObject*, TIdAuthentication* authentication, bool& handled) {
    ++asked;
    authentication->SetUsername("Aladdin");
    authentication->SetPassword("open sesame");
    handled = true;
  };
  EXPECT_EQ(c.http.Get(Url(peer)), "welcome");
  ExpectScriptDone(peer);
  EXPECT_EQ(asked, 1);
  EXPECT_NE(peer.Received(1).find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"), std::string::npos);
  EXPECT_EQ(c.http.Request().Username(), "Aladdin");
}

// ---- the cookie store's ownership ----

TEST(HTTPCookieStore, AStoreMadeOnTheFirstReplyBelongsToTheOwnerAndGoesWithIt) {
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("x", {"Set-Cookie: a=1; path=/"}))});
  auto form = std::make_unique<TComponent>(nullptr);
  auto* http = new TIdHTTP(form.get());  // owned by the form
  http->SetReadTimeout(kTestReadTimeoutMs);
  http->Get(Url(peer));
  ExpectScriptDone(peer);
  ASSERT_NE(http->CookieManager(), nullptr);
  EXPECT_EQ(http->CookieManager()->Owner(), form.get());
  form.reset();  // destroys the store and the client, each once
}

TEST(HTTPCookieStore, AnAssignedStoreDestroyedElsewhereIsForgotten) {
  Peer peer({Peer::ReadUntil(kEndOfHead), Peer::Send(Ok("x", {"Set-Cookie: a=1; path=/"})), Peer::ReadUntil(kEndOfHead),
             Peer::Send(Ok("y"))});
  Client c;
  c.http.SetAllowCookies(false);
  auto store = std::make_unique<TIdCookieManager>(nullptr);
  c.http.SetCookieManager(store.get());
  c.http.Get(Url(peer));
  EXPECT_EQ(store->CookieHeaderValue(c.http.URL(), false), "a=1");
  store.reset();
  EXPECT_EQ(c.http.CookieManager(), nullptr);
  EXPECT_EQ(c.http.Get(Url(peer)), "y");
  ExpectScriptDone(peer);
}

}  // namespace
