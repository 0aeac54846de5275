// The answer cache: generations, the newest answer kept, one build for readers arriving together,
// and the choice of reply from If-None-Match and Accept-Encoding.
#include "core/shared_answer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/compress.h"

namespace norrin::core {
namespace {

TEST(AcceptsGzip, ReadsCodingsAndQualities) {
  struct Case {
    const char* header;
    bool want;
  } cases[] = {
      {"", false},
      {"gzip", true},
      {"GZIP", true},
      {"x-gzip", true},
      {"deflate, gzip;q=0.5", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"gzip;q=0.001", true},
      {"br", false},
      {"*", true},
      {"*;q=0", false},
      {"gzip;q=0, *", false},  // refused by name, whatever the wildcard says
      {"identity", false},
      {"gzipped", false},
      {" br , gzip ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptsGzip(c.header), c.want) << c.header;
}

TEST(NoneMatchHits, ComparesWeakly) {
  const std::string tag = R"(W/"abc-7")";
  struct Case {
    const char* header;
    bool want;
  } cases[] = {
      {R"(W/"abc-7")", true},  {R"("abc-7")", true},       {R"("x", W/"abc-7")", true}, {"*", true},
      {R"(W/"abc-8")", false}, {R"("abc-7-gzip")", false}, {R"(abc-7)", false},         {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NoneMatchHits(c.header, tag), c.want) << c.header;
}

TEST(AnswerCache, KeepsTheNewestGenerationAndTagsEachOne) {
  AnswerCache cache;
  EXPECT_EQ(cache.Find(1), nullptr);
  auto a5 = cache.Store(5, "five");
  EXPECT_EQ(cache.Find(5), a5);
  EXPECT_EQ(cache.Find(4), nullptr);
  EXPECT_EQ(cache.LastSize(), 4u);
  // A late build of an older generation is answered but does not replace the newer one.
  auto a3 = cache.Store(3, "three");
  EXPECT_EQ(a3->body, "three");
  EXPECT_EQ(cache.Find(5), a5);
  EXPECT_EQ(cache.Find(3), nullptr);
  auto a6 = cache.Store(6, "six");
  EXPECT_EQ(cache.Find(6), a6);
  EXPECT_NE(a5->etag, a6->etag);
  EXPECT_EQ(a6->etag, cache.ETag(6));
  EXPECT_TRUE(a6->etag.starts_with("W/\"")) << a6->etag;
  // Another cache (a restarted server) tags the same generation differently.
  AnswerCache other;
  EXPECT_NE(other.ETag(6), cache.ETag(6));
}

TEST(AnswerCache, ReadersArrivingTogetherShareOneBuild) {
  AnswerCache cache;
  std::atomic<int> builds = 0;
  std::atomic<int> looked = 0;
  constexpr int kReaders = 8;
  std::vector<std::shared_ptr<const SharedAnswer>> got(kReaders);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      auto current = [&] {
        ++looked;
        return uint64_t{9};
      };
      // The build waits until every reader has looked and missed, so all of them are there.
      auto r = cache.Get(current, [&]() -> Result<std::shared_ptr<const SharedAnswer>> {
        ++builds;
        while (looked.load() < kReaders) std::this_thread::yield();
        return cache.Store(9, "nine");
      });
      ASSERT_TRUE(r);
      got[i] = *r;
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(builds.load(), 1);
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  // A failed build is handed back and leaves nothing behind.
  auto failed =
      cache.Get([] { return uint64_t{10}; },
                []() -> Result<std::shared_ptr<const SharedAnswer>> { return Err(Error("boom")); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "boom");
  EXPECT_EQ(cache.Find(10), nullptr);
}

TEST(AnswerCache, AReaderThatWaitedTakesTheBuildItWaitedFor) {
  // The build reads generation 9; a write commits (10) after it read and before it is stored.
  // A reader that looked at 9 and then waited for that build takes its answer: the build read
  // the data after the reader looked, so it holds every write acknowledged before the reader's
  // request, and building again would only repeat the work.
  AnswerCache cache;
  std::atomic<uint64_t> generation = 9;
  std::atomic<int> builds = 0;
  std::atomic<bool> building = false;
  std::atomic<bool> second_looked = false;
  auto build = [&]() -> Result<std::shared_ptr<const SharedAnswer>> {
    ++builds;
    building = true;
    while (!second_looked.load()) std::this_thread::yield();
    auto stored = cache.Store(9, "nine");
    generation = 10;
    return stored;
  };
  std::shared_ptr<const SharedAnswer> first, second;
  std::thread a([&] {
    auto r = cache.Get([&] { return generation.load(); }, build);
    ASSERT_TRUE(r);
    first = *r;
  });
  while (!building.load()) std::this_thread::yield();
  std::thread b([&] {
    auto r = cache.Get(
        [&] {
          const uint64_t g = generation.load();
          second_looked = true;
          return g;
        },
        build);
    ASSERT_TRUE(r);
    second = *r;
  });
  a.join();
  b.join();
  EXPECT_EQ(builds.load(), 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->generation, 9u);
  // A reader that looks after the write does not take the older answer.
  auto later = cache.Get([&] { return generation.load(); },
                         [&]() -> Result<std::shared_ptr<const SharedAnswer>> {
                           ++builds;
                           return cache.Store(10, "ten");
                         });
  ASSERT_TRUE(later);
  EXPECT_EQ((*later)->generation, 10u);
  EXPECT_EQ(builds.load(), 2);
}

TEST(AnswerCache, RecyclesTheStorageOfAnAnswerNoOneElseHolds) {
  AnswerCache cache;
  EXPECT_EQ(cache.Recycle().capacity(), std::string().capacity()) << "nothing cached";
  const std::string big(100000, 'x');
  auto held = cache.Store(1, big);
  const char* storage = held->body.data();
  // A reply still being sent holds the body through an aliasing pointer: the answer stays.
  std::shared_ptr<const std::string> reply(held, &held->body);
  held.reset();
  EXPECT_EQ(cache.Recycle().capacity(), std::string().capacity());
  EXPECT_EQ(*reply, big);
  EXPECT_NE(cache.Find(1), nullptr);
  // Once the reply is gone, the storage comes back empty and the cache forgets the answer.
  reply.reset();
  std::string buffer = cache.Recycle();
  EXPECT_TRUE(buffer.empty());
  EXPECT_GE(buffer.capacity(), big.size());
  EXPECT_EQ(buffer.data(), storage);
  EXPECT_EQ(cache.Find(1), nullptr);
  EXPECT_EQ(cache.LastSize(), 0u);
}

TEST(AnswerCache, CompressesAnswersFromAKilobyteOnce) {
  AnswerCache cache;
  EXPECT_EQ(cache.Store(1, std::string(AnswerCache::kCompressFrom - 1, 'a'))->Gzip(), "");
  const std::string big(64 * 1024, 'a');
  auto stored = cache.Store(2, big);
  EXPECT_EQ(stored->body, big);
  const std::string& gz = stored->Gzip();
  ASSERT_GE(gz.size(), 18u);
  EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");  // a gzip member
  EXPECT_LT(gz.size(), big.size() / 10);
  EXPECT_EQ(&stored->Gzip(), &gz) << "kept, not made again";
}

TEST(AnswerCache, KeepsAGzipFormMadeWithTheBody) {
  AnswerCache cache;
  const std::string big(64 * 1024, 'a');
  // A build that compressed as it wrote hands its gzip form over: kept as given, not made again.
  const std::string made = Gzip(big);
  auto stored = cache.Store(1, big, made);
  EXPECT_EQ(stored->Gzip(), made);
  EXPECT_EQ(&stored->Gzip(), &stored->Gzip());
  // Under the threshold no answer has a gzip form, however it was built.
  EXPECT_EQ(cache.Store(2, "small", Gzip("small"))->Gzip(), "");
  // None handed over: made on first use, as for any stored body.
  auto plain = cache.Store(3, big, "");
  EXPECT_EQ(plain->Gzip(), made);
}

TEST(ChooseReply, NotModifiedThenEncodingThenIdentity) {
  AnswerCache cache;
  auto small = cache.Store(1, "identity");
  auto big = cache.Store(2, std::string(4096, 'b'));
  struct Case {
    const char* name;
    const SharedAnswer& answer;
    std::string if_none_match;
    const char* accept;
    int status;
    bool gzip;
  } cases[] = {
      {"no headers", *big, "", "", 200, false},
      {"gzip accepted", *big, "", "gzip, br", 200, true},
      {"gzip refused", *big, "", "gzip;q=0", 200, false},
      {"too small to compress", *small, "", "gzip", 200, false},
      {"current tag", *big, big->etag, "gzip", 304, false},
      {"older tag", *big, small->etag, "gzip", 200, true},
  };
  for (const auto& c : cases) {
    const SharedReply r = ChooseReply(c.answer, c.if_none_match, c.accept, "text/x");
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.gzip, c.gzip) << c.name;
    const std::string* want_body = c.status == 304 ? nullptr
                                   : c.gzip        ? &c.answer.Gzip()
                                                   : &c.answer.body;
    EXPECT_EQ(r.body, want_body) << c.name;
    std::vector<std::pair<std::string, std::string>> want = {
        {"Content-Type", "text/x"}, {"ETag", c.answer.etag}, {"Vary", "Accept-Encoding"}};
    if (c.gzip) want.emplace_back("Content-Encoding", "gzip");
    EXPECT_EQ(r.headers, want) << c.name;
  }
}

}  // namespace
}  // namespace norrin::core
