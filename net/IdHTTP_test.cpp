#include "net/IdHTTP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/ScriptedPeer.h"
#include "testing/TestSupport.h"

namespace {

using Peer = ScriptedPeer;

// Reads never wait longer than this in these tests, so a client that waits for bytes that never come fails the
// test instead of hanging it.
constexpr int kTestReadTimeoutMs = 5000;
const std::string kEndOfHead = "\r\n\r\n";
const std::string kUserAgent = "User-Agent: Mozilla/3.0 (compatible; Brasko tracker)\r\n";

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

// Steps that read one request head and answer it with the reply.
std::vector<Peer::Step> Answer(const std::string& reply) { return {Peer::ReadUntil(kEndOfHead), Peer::Send(reply)}; }

// A peer playing its script against one client, with every status text the client reported.
struct Exchange {
  explicit Exchange(std::vector<std::vector<Peer::Step>> parts) : peer(Joined(parts)) {
    http.SetReadTimeout(kTestReadTimeoutMs);
    http.OnStatus = [this](TObject*, TIdStatus, const std::string& text) { statuses.push_back(text); };
  }
  // The peer must run its whole script (unless the client is meant to hang up on it): a step that did not happen
  // is a failure too.
  ~Exchange() {
    EXPECT_TRUE(peer.WaitDone(kTestReadTimeoutMs));
    if (scriptRunsToItsEnd) {
      EXPECT_EQ(peer.Error(), "");
    }
  }
  std::string Url(const std::string& path = "/flashfeed.dsp") const {
    return "http://127.0.0.1:" + std::to_string(peer.Port()) + path;
  }
  std::string Get(const std::string& path = "/flashfeed.dsp") { return http.Get(Url(path)); }
  template <class E>
  std::string Failure() {
    return MessageOf<E>([&] { Get(); });
  }
  // What the n-th request (from 0, over every connection) sent.
  std::string Request(size_t n) const {
    std::string all;
    for (size_t c = 0; c < peer.Connections(); ++c) all += peer.Received(c);
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) start = all.find(kEndOfHead, start) + 4;
    return all.substr(start, all.find(kEndOfHead, start) + 4 - start);
  }

  static std::vector<Peer::Step> Joined(const std::vector<std::vector<Peer::Step>>& parts) {
    std::vector<Peer::Step> steps;
    for (const auto& part : parts) steps.insert(steps.end(), part.begin(), part.end());
    return steps;
  }

  Peer peer;
  TIdHTTP http{nullptr};
  std::vector<std::string> statuses;
  bool scriptRunsToItsEnd = true;
};

// ---- the request on the wire ----

TEST(HTTPRequest, TheFirstFetchSendsFiveLinesAndTheSecondReusesTheConnectionWithTheCookie) {
  Exchange x({Answer(Ok("one", {"Set-Cookie: site=brasko; path=/"})), Answer(Ok("two"))});
  EXPECT_EQ(x.Get(), "one");
  EXPECT_EQ(x.http.Get("http://127.0.0.1:" + std::to_string(x.peer.Port())), "two");  // no path: the root
  // No Connection header, and no port in the Host line although the URL names one.
  EXPECT_EQ(x.Request(0), "GET /flashfeed.dsp HTTP/1.1\r\nContent-Type: text/html\r\nHost: 127.0.0.1\r\n"
                          "Accept: text/html, */*\r\n" + kUserAgent + "\r\n");
  EXPECT_EQ(x.Request(1), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html, */*\r\n" + kUserAgent +
                              "Cookie: site=brasko\r\n\r\n");
  EXPECT_EQ(x.peer.Connections(), 1u);
}

// ---- keeping and replacing the connection ----

TEST(HTTPConnection, ConnectionCloseMakesTheNextFetchConnectAnew) {
  Exchange x({Answer(Ok("one", {"Connection: close"})), {Peer::Accept()}, Answer(Ok("two"))});
  EXPECT_EQ(x.Get(), "one");
  EXPECT_FALSE(x.http.Connected());
  EXPECT_EQ(x.Get(), "two");
  EXPECT_EQ(x.peer.Connections(), 2u);
  EXPECT_TRUE(x.http.Connected());
}

TEST(HTTPConnection, AKeptConnectionTheServerClosedOrResetWhileIdleIsReplacedBeforeTheNextRequest) {
  for (Peer::Step end : {Peer::Close(), Peer::Reset()}) {
    // The server ends the connection after its reply; the client's next fetch comes later and must not be written
    // on the dead connection.
    Exchange x({Answer(Ok("one")), {Peer::Sleep(300), end, Peer::Accept()}, Answer(Ok("two"))});
    EXPECT_EQ(x.Get(), "one");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(x.Get(), "two");
    EXPECT_EQ(x.peer.Connections(), 2u);
    EXPECT_EQ(x.peer.Received(0).find("GET", 1), std::string::npos);  // the first connection saw one request only
  }
}

TEST(HTTPConnection, ARequestOnAKeptConnectionThatDiesBeforeTheReplyGoesOnceMoreOnANewOne) {
  // The server gives the kept connection up as the next request arrives (its idle limit ran out just then). Natively
  // a reset reads as a socket error, under Wine as the end of the stream.
  for (Peer::Step end : {Peer::Close(), Peer::Reset()}) {
    Exchange x({Answer(Ok("one", {"Set-Cookie: a=1; path=/"})), {Peer::ReadUntil(kEndOfHead), end, Peer::Accept()},
                Answer(Ok("two"))});
    EXPECT_EQ(x.Get(), "one");
    EXPECT_EQ(x.Get(), "two");
    EXPECT_EQ(x.peer.Connections(), 2u);
    EXPECT_EQ(x.Request(2), x.Request(1));  // the same bytes, cookie included
  }
}

TEST(HTTPConnection, NoSecondTryOnANewConnectionAfterAByteOfTheReplyAfterATimeOutOrTwice) {
  // The failure that ends the fetch is the connection's own (its class and text are tested there).
  struct Case {
    const char* name;
    bool firstAnswered;  // whether a first fetch leaves a kept connection
    std::vector<Peer::Step> then;
    size_t connections;
  };
  const Case cases[] = {
      {"closed at once on a new connection", false, {Peer::ReadUntil(kEndOfHead), Peer::Close()}, 1},
      {"cut after the first bytes of the reply", true,
       {Peer::ReadUntil(kEndOfHead), Peer::Send("HTTP/1.1 2"), Peer::Close()}, 1},
      {"silent past the read time-out", true, {Peer::ReadUntil(kEndOfHead), Peer::Sleep(800)}, 1},
      {"closed at the request on every connection", true,
       {Peer::ReadUntil(kEndOfHead), Peer::Close(), Peer::Accept(), Peer::ReadUntil(kEndOfHead), Peer::Close()}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange x({c.firstAnswered ? Answer(Ok("one")) : std::vector<Peer::Step>{}, c.then});
    if (c.firstAnswered) {
      EXPECT_EQ(x.Get(), "one");
    }
    x.http.SetReadTimeout(300);
    EXPECT_THROW(x.Get(), EIdException);
    EXPECT_EQ(x.peer.Connections(), c.connections);
  }
}

// ---- reading the body ----

TEST(HTTPBody, LeftOversOfAnUnreadableChunkSizeDoNotReachTheNextFetchWhoseStreamFormAppends) {
  // "hello" is read and discarded as the line after the sizes; "0" and the empty line stay unread. The next fetch
  // must not take them for its reply.
  Exchange x({Answer(Reply("200 OK", {"Transfer-Encoding: chunked"}, "5;x\r\nhello\r\n0\r\n\r\n")), {Peer::Accept()},
              Answer(Ok("next"))});
  EXPECT_EQ(x.Get(), "");
  EXPECT_NE(std::find(x.statuses.begin(), x.statuses.end(), "Chunk Started"), x.statuses.end());
  TMemoryStream stream;
  stream.WriteBuffer("head:", 5);
  x.http.Get(x.Url(), stream);
  EXPECT_EQ(stream.DataString(), "head:next");
  EXPECT_EQ(x.peer.Connections(), 2u);
}

TEST(HTTPBody, WithoutLengthOrChunkingTheBodyIsEverythingUntilTheServerCloses) {
  Exchange x({Answer(Reply("200 OK", {"Server: test"}, "part one, ")),
              {Peer::Sleep(100), Peer::Send("part two"), Peer::Close()}});
  EXPECT_EQ(x.Get(), "part one, part two");
  EXPECT_FALSE(x.http.Connected());
  // A capital C is not the chunked coding: that body too runs until the close.
  Exchange capital({Answer(Reply("200 OK", {"Transfer-Encoding: Chunked"}, "5\r\nhello\r\n0\r\n\r\n")),
                    {Peer::Close()}});
  EXPECT_EQ(capital.Get(), "5\r\nhello\r\n0\r\n\r\n");
}

TEST(HTTPBody, EmptyAndBrokenLengths) {
  const std::tuple<std::string, std::string, bool> cases[] = {
      // the length line, what is sent, whether the connection may carry the next request
      {"Content-Length: 0", "", true},
      {"Content-Length: -5", "hello", false},
      {"Content-Length: five", "hello", false},
  };
  for (const auto& [lengthLine, sent, kept] : cases) {
    SCOPED_TRACE(lengthLine);
    Exchange x({Answer(Reply("200 OK", {lengthLine}, sent)), {Peer::Sleep(200)}});
    EXPECT_EQ(x.Get(), "");
    EXPECT_EQ(x.http.Connected(), kept);
  }
}

// A memory stream that remembers the most room it was asked to fill.
class SizeRecordingStream : public TMemoryStream {
 public:
  void SetSize(int64_t size) override {
    largest = std::max(largest, size);
    TMemoryStream::SetSize(size);
  }
  char* WriteRoom(int64_t count) override {
    largest = std::max(largest, Position() + count);
    return TMemoryStream::WriteRoom(count);
  }
  int64_t largest = 0;
};

TEST(HTTPBody, AHugeAnnouncedLengthIsNotReservedBeforeTheBytesCome) {
  // Two gigabytes announced, five bytes sent: the fetch fails when the server closes, and the stream never had to
  // hold room for bytes that did not come.
  Exchange x({Answer(Reply("200 OK", {"Content-Length: 2147483647"}, "hello")), {Peer::Close()}});
  SizeRecordingStream stream;
  EXPECT_THROW(x.http.Get(x.Url(), stream), EIdConnClosedGracefully);
  EXPECT_LE(stream.largest, 16 << 20);
}

TEST(HTTPBody, AHeaderBlockWithoutEndFailsTheFetchInsteadOfGrowingWithoutLimit) {
  // Too many short lines, and a few lines that are each within the line bound but together too large.
  const std::pair<std::string, size_t> cases[] = {{"X-Filler: 1\r\n", kIdMaxHeaderLines + 10},
                                                  {"X-Filler: " + std::string(1000000, 'a') + "\r\n", 6}};
  for (const auto& [line, count] : cases) {
    Exchange x({Answer("HTTP/1.1 200 OK\r\n"), {Peer::SendRepeated(line, count), Peer::Send("\r\n")}});
    x.scriptRunsToItsEnd = false;  // the client hangs up in the middle of the header block
    EXPECT_EQ(x.Failure<EIdHTTPHeaderTooLarge>(), "Reply header too large.");
    EXPECT_FALSE(x.http.Connected());
  }
}

// ---- whatever the server does, the fetch ends: bounds on time, body and interim replies ----

TEST(HTTPBounds, EveryShapeOfAnEndlessOrOversizedReplyEndsWithItsOwnText) {
  constexpr int64_t kCap = 64 << 10;
  const std::string block(4096, 'x');
  // A reply that starts so and then goes on one byte every 100 ms: each wait stays inside the read time-out, so only
  // the fetch's time limit can end it.
  auto paced = [](const std::string& start) {
    std::vector<Peer::Step> steps{Peer::Send(start)};
    for (int i = 0; i < 60; ++i) {
      steps.push_back(Peer::Sleep(100));
      steps.push_back(Peer::Send("x"));
    }
    return steps;
  };
  const std::string chunk = "1000\r\n" + block + "\r\n";
  const std::string continues = "HTTP/1.1 100 Continue\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<Peer::Step> reply;
    std::string message;
  };
  const Case cases[] = {
      {"a head paced a byte at a time", paced("HTTP/1.1 200 OK\r\nX-Slow: "), "Reply took too long."},
      {"a body paced a byte at a time", paced(Reply("200 OK", {"Content-Length: 1000"}, "")), "Reply took too long."},
      {"chunks without end",
       {Peer::Send(Reply("200 OK", {"Transfer-Encoding: chunked"}, "")), Peer::SendRepeated(chunk, 10000)},
       "Reply body too large."},
      {"no length and no close",
       {Peer::Send(Reply("200 OK", {}, "")), Peer::SendRepeated(block, 10000)},
       "Reply body too large."},
      {"two billion bytes announced and sent fast",
       {Peer::Send(Reply("200 OK", {"Content-Length: 2000000000"}, "")), Peer::SendRepeated(block, 10000)},
       "Reply body too large."},
      {"an error reply's endless body",
       {Peer::Send(Reply("500 Oops", {}, "")), Peer::SendRepeated(block, 10000)},
       "Reply body too large."},
      {"interim replies without end", {Peer::SendRepeated(continues, 10000)}, "Too many interim replies."},
      {"one interim reply too many",
       {Peer::SendRepeated(continues, kIdMaxInterimReplies + 1), Peer::Send(Ok("x"))},
       "Too many interim replies."},
      {"a length one byte over", {Peer::Send(Ok(std::string(kCap + 1, 'y')))}, "Reply body too large."},
      {"chunks one byte over",
       {Peer::Send(Reply("200 OK", {"Transfer-Encoding: chunked"}, "10000\r\n")),
        Peer::SendRepeated(std::string(kCap / 16, 'z'), 16), Peer::Send("\r\n1\r\n!\r\n0\r\n\r\n")},
       "Reply body too large."},
      {"a close one byte over",
       {Peer::Send(Reply("200 OK", {}, std::string(kCap + 1, 'y'))), Peer::Close()},
       "Reply body too large."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange x({{Peer::ReadUntil(kEndOfHead)}, c.reply});
    x.scriptRunsToItsEnd = false;  // the client hangs up on a reply it will not read
    x.http.SetReadTimeout(500);
    x.http.SetExchangeTimeout(1500);
    x.http.SetMaxBodySize(kCap);
    EXPECT_EQ(x.Failure<EIdException>(), c.message);
    EXPECT_FALSE(x.http.Connected());
  }
}

TEST(HTTPBounds, ABodyAtTheCapArrivesWholeInEveryFraming) {
  constexpr int64_t kCap = 64 << 10;
  const std::string body(kCap, 'b');
  const std::vector<Peer::Step> replies[] = {
      Answer(Ok(body)),
      Answer(Reply("200 OK", {"Transfer-Encoding: chunked"},
                   "8000\r\n" + body.substr(0, kCap / 2) + "\r\n8000\r\n" + body.substr(kCap / 2) + "\r\n0\r\n\r\n")),
      {Peer::ReadUntil(kEndOfHead), Peer::Send(Reply("200 OK", {}, body)), Peer::Close()},
      // Interim replies up to the bound are skipped as before.
      {Peer::ReadUntil(kEndOfHead), Peer::SendRepeated("HTTP/1.1 100 Continue\r\n\r\n", kIdMaxInterimReplies),
       Peer::Send(Ok(body))},
  };
  for (const auto& reply : replies) {
    Exchange x({reply});
    x.http.SetExchangeTimeout(kTestReadTimeoutMs);
    x.http.SetMaxBodySize(kCap);
    EXPECT_EQ(x.Get(), body);
  }
}

// ---- statuses that end the fetch ----

TEST(HTTPStatus, ARedirectNotHandledOrRefusedByTheHandlerEndsTheFetchWithTheStatusLineCodeAndBody) {
  const std::string moved = Reply("302 Found", {"Location: http://127.0.0.1/elsewhere", "Content-Length: 5"}, "moved");
  Exchange x({Answer(moved), Answer(moved)});
  const auto e = Raised<EIdHTTPProtocolException>([&] { x.Get(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "HTTP/1.1 302 Found");
  EXPECT_EQ(e->ErrorCode(), 302);
  EXPECT_EQ(e->ErrorBody(), "moved");
  EXPECT_EQ(x.http.RedirectCount(), 0);
  x.http.SetHandleRedirects(true);
  x.http.OnRedirect = [](TObject*, std::string&, int&, bool& handled, TIdHTTPMethod&) { handled = false; };
  EXPECT_THROW(x.Get(), EIdHTTPProtocolException);
}

TEST(HTTPStatus, NoContentAndMalformedReplies) {
  const std::vector<Peer::Step> undefined[] = {
      {Peer::Send(Reply("204 No Content", {"Server: test"}, ""))},
      // The header lines that came are used, and a success whose connection is gone cannot be read.
      {Peer::Send("HTTP/1.1 200 OK\r\nServer: test\r\n"), Peer::Close()},
  };
  for (const auto& reply : undefined) {
    Exchange x({{Peer::ReadUntil(kEndOfHead)}, reply});
    EXPECT_EQ(x.Failure<EIdException>(), "Undefined situation");
  }
  Exchange noCode({Answer(Reply("OK", {"Content-Length: 0"}, ""))});
  EXPECT_THROW(noCode.Get(), EConvertError);
  // A close before the first header line fails the fetch.
  Exchange cut({{Peer::ReadUntil(kEndOfHead), Peer::Send("HTTP/1.1 200 OK\r\n"), Peer::Close()}});
  EXPECT_THROW(cut.Get(), EIdConnClosedGracefully);
}

TEST(HTTPStatus, URLsThatCannotBeFetchedSendNothing) {
  TIdHTTP http(nullptr);
  EXPECT_THROW(http.Get("ftp://127.0.0.1/file"), EIdUnknownProtocol);
  EXPECT_THROW(http.Get("http://127.0.0.1:web/"), EConvertError);
  http.ProxyParams().SetProxyServer("proxy.invalid");
  EXPECT_EQ(MessageOf<EIdException>([&] { http.Get("http://127.0.0.1:1/"); }),
            "Connections through a proxy are not supported.");
  EXPECT_FALSE(http.Connected());
}

// ---- redirects and authentication, when asked for ----

TEST(HTTPRedirect, FollowedRedirectsResolveAgainstTheCurrentTargetAndTheRequestLimitEndsAnEndlessOne) {
  const std::string again = Reply("301 Moved", {"Location: /again", "Content-Length: 0"}, "");
  Exchange x({Answer(Reply("302 Found", {"Location: next/page%20two", "Content-Length: 4"}, "gone")),
              Answer(Ok("arrived")), Answer(again), Answer(again), Answer(again)});
  x.http.SetHandleRedirects(true);
  std::vector<std::string> seen;
  x.http.OnRedirect = [&](TObject*, std::string& dest, int& count, bool& handled, TIdHTTPMethod&) {
    seen.push_back(dest + " #" + std::to_string(count) + (handled ? " handled" : ""));
  };
  EXPECT_EQ(x.Get("/dir/start.html"), "arrived");  // the redirect's own body is not in it
  EXPECT_EQ(seen, std::vector<std::string>{"next/page two #1 handled"});
  EXPECT_EQ(x.Request(1).substr(0, x.Request(1).find("\r\n")), "GET /dir/next/page two HTTP/1.1");
  x.http.SetRedirectMaximum(3);
  EXPECT_EQ(x.Get(), "");
  EXPECT_EQ(x.http.Response().Location(), "/again");
  EXPECT_EQ(x.peer.Connections(), 1u);
}

TEST(HTTPAuthorization, A401EndsTheFetchWithoutAHandlingHandlerOrAtTheRequestLimit) {
  // Each refusal's body is read before the next request.
  const std::string refusal =
      Reply("401 Unauthorized", {"WWW-Authenticate: Basic realm=\"x\"", "Content-Length: 2"}, "no");
  Exchange x({Answer(refusal), Answer(refusal), Answer(refusal), Answer(refusal), Answer(refusal)});
  EXPECT_THROW(x.Get(), EIdHTTPProtocolException);
  x.http.OnAuthorization = [](TObject*, TIdAuthentication*, bool&) {};
  EXPECT_THROW(x.Get(), EIdHTTPProtocolException);
  // A server that keeps refusing a handler that keeps trying.
  x.http.SetRedirectMaximum(3);
  int asked = 0;
  x.http.OnAuthorization = [&](TObject*, TIdAuthentication*, bool& handled) { handled = ++asked < 100; };
  EXPECT_THROW(x.Get(), EIdHTTPProtocolException);
  EXPECT_EQ(asked, 2);
}

TEST(HTTPAuthorization, AnAcceptedBasicLoginIsSentAgainEvenOnANewConnection) {
  // The server closes after its 401; the credentials the handler accepted must still go out on the new connection.
  Exchange x({Answer(Reply("401 Unauthorized",
                           {"WWW-Authenticate: Basic realm=\"x\"", "Content-Length: 0", "Connection: close"}, "")),
              {Peer::Accept()}, Answer(Ok("welcome"))});
  int asked = 0;
  x.http.OnAuthorization = [&](TObject*, TIdAuthentication* authentication, bool& handled) {
    ++asked;
    authentication->SetUsername("Aladdin");
    authentication->SetPassword("open sesame");
    handled = true;
  };
  EXPECT_EQ(x.Get(), "welcome");
  EXPECT_EQ(asked, 1);
  EXPECT_NE(x.peer.Received(1).find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"), std::string::npos);
}

// ---- the cookie store's ownership ----

TEST(HTTPCookieStore, AStoreMadeOnTheFirstReplyGoesWithTheOwnerAndAnAssignedOneOutlivesTheClient) {
  Exchange x({Answer(Ok("x", {"Set-Cookie: a=1; path=/"}))});
  auto form = std::make_unique<TComponent>(nullptr);
  auto* http = new TIdHTTP(form.get());  // owned by the form
  http->SetReadTimeout(kTestReadTimeoutMs);
  http->Get(x.Url());
  ASSERT_NE(http->CookieManager(), nullptr);
  EXPECT_EQ(http->CookieManager()->Owner(), form.get());
  form.reset();  // destroys the store and the client, each once
  // An assigned store outlives the client.
  auto store = std::make_unique<TIdCookieManager>(nullptr);
  {
    TIdHTTP http(nullptr);
    http.SetCookieManager(store.get());
  }
  store->StoreSetCookie("a=1; path=/", "www.brasko.nl");
  EXPECT_EQ(store->CookieHeaderValue(TIdURI("http://www.brasko.nl/"), false), "a=1");
}

TEST(HTTPCookieStore, WithoutCookiesAllowedOnlyAnAssignedStoreIsUsedAndForgottenWhenDestroyedElsewhere) {
  Exchange x({Answer(Ok("x", {"Set-Cookie: a=1; path=/"})), Answer(Ok("y", {"Set-Cookie: b=1; path=/"})),
              Answer(Ok("z"))});
  x.http.SetAllowCookies(false);
  x.Get();
  EXPECT_EQ(x.http.CookieManager(), nullptr);  // no store is made
  auto store = std::make_unique<TIdCookieManager>(nullptr);
  x.http.SetCookieManager(store.get());
  x.Get();
  // Without a store the request kept its Content-Type line and had no cookie to send.
  EXPECT_NE(x.Request(1).find("Content-Type: text/html\r\n"), std::string::npos);
  EXPECT_EQ(x.Request(1).find("Cookie"), std::string::npos);
  EXPECT_EQ(store->CookieHeaderValue(x.http.URL(), false), "b=1");
  store.reset();
  EXPECT_EQ(x.http.CookieManager(), nullptr);
  EXPECT_EQ(x.Get(), "z");
}

}  // namespace
