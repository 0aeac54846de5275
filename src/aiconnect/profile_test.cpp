// Paths, the profile's strict reading, the atomic store and the key file.
#include "aiconnect/profile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "core/crypto.h"
#include "support/temp_dir.h"

namespace norrin::aiconnect {
namespace {

using testing::TempDir;

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
 public:
  // The old value is copied into a string before setenv runs, because the pointer getenv returns
  // may not stay valid once the environment changes. A null value unsets the variable, which is a
  // different state from setting it to an empty string.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Restores the state found at construction: a variable that was set gets its text back, even
  // when that text was empty, and one that was absent is unset again. Two guards in one scope are
  // undone in reverse order.
  ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept and the destructor reads it again, so the name must outlive the
  // guard. The tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A file that cannot be opened reads as an empty string, so a non-empty result also proves that
// the file exists.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the content but makes no folders, so the parent must already exist. The temporary
// stream closes at the end of the statement, and the bytes are therefore in the file before the
// caller's next line.
void Spit(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mask drops the file type bits, so a regular file's 0100600 compares as 0600 and a folder's
  // 0040700 as 0700.
  return st.st_mode & 0777;
}

// Names that start with a dot are kept, so a leftover ".profile-" file would show up. The order is
// whatever readdir gives, so comparing more than one name would need a sort first. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

TEST(AiConnectAddress, OnlyExactLoopbackHttpsWithPort) {
  struct Case {
    const char* address;
    bool ok;
  } cases[] = {
      {"https://127.0.0.1:8443", true},
      {"https://127.0.0.1:1", true},
      {"https://127.0.0.1:65535", true},
      {"https://127.0.0.1:8443/", false},  // trailing slash
      {"https://localhost:8443", false},
      {"http://127.0.0.1:8443", false},
      {"HTTPS://127.0.0.1:8443", false},
      {"https://127.0.0.1", false},  // no port
      {"https://127.0.0.1:", false},
      {"https://127.0.0.1:8443/api", false},
      {"https://127.0.0.1:8443?x=1", false},
      {"https://u@127.0.0.1:8443", false},
      {"https://127.0.0.1:84a3", false},
      {"https://127.0.0.1:-1", false},
      {"https://127.0.0.1:65536", false},
      {"https://127.0.0.2:8443", false},
      {" https://127.0.0.1:8443", false},
      {"https://127.0.0.1:8443 ", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidAddress(c.address), c.ok) << c.address;
}

TEST(AiConnectProfile, DecodeGivesTheDocumentedMessages) {
  const std::string cert64 = core::Base64Std("DERBYTES");
  struct Case {
    std::string content;
    std::string_view message;  // empty: accepted
  } cases[] = {
      {R"({"address":"https://127.0.0.1:4000","certificate":")" + cert64 + R"("})", ""},
      {R"({"certificate":")" + cert64 + R"(","address":"https://127.0.0.1:4000","x":1})", ""},
      {"not json", kMsgProfileInvalid},
      {"", kMsgProfileInvalid},
      {"[1]", kMsgProfileInvalid},
      {R"({"address":"https://127.0.0.1:4000"})", kMsgProfileInvalid},
      {R"({"address":"https://127.0.0.1:4000","certificate":""})", kMsgProfileInvalid},
      {R"({"address":"https://127.0.0.1:4000","certificate":null})", kMsgProfileInvalid},
      {R"({"address":"https://127.0.0.1:4000","certificate":"***"})", kMsgProfileInvalid},
      {R"({"address":"https://127.0.0.1:4000","certificate":5})", kMsgProfileInvalid},
      {R"({"address":7,"certificate":")" + cert64 + R"("})", kMsgProfileInvalid},
      // The certificate is checked before the address.
      {R"({"address":"http://x","certificate":""})", kMsgProfileInvalid},
      {R"({"certificate":")" + cert64 + R"("})", kMsgBadAddress},
      {R"({"address":"https://127.0.0.1:4000/","certificate":")" + cert64 + R"("})",
       kMsgBadAddress},
      {R"({"address":"https://localhost:4000","certificate":")" + cert64 + R"("})",
       kMsgBadAddress},
      {R"({"address":"http://127.0.0.1:4000","certificate":")" + cert64 + R"("})",
       kMsgBadAddress},
  };
  for (const auto& c : cases) {
    auto p = DecodeProfile(c.content);
    // An empty message marks an accepted case; those cases must all carry port 4000 and the same
    // certificate, because the two expectations below are fixed.
    if (c.message.empty()) {
      ASSERT_TRUE(p.has_value()) << c.content << ": " << p.error().message();
      EXPECT_EQ(p->address, "https://127.0.0.1:4000");
      EXPECT_EQ(p->cert, "DERBYTES");
    } else {
      ASSERT_FALSE(p.has_value()) << c.content;
      EXPECT_EQ(p.error().message(), c.message) << c.content;
    }
  }
}

TEST(AiConnectProfile, MissingOrUnreadableFileIsNotConnected) {
  TempDir dir;
  // The second path is an existing folder: it is there but cannot be read as a file, and must give
  // the same message as an absent one.
  for (const std::string& path : {dir.File("absent.json"), dir.path().string()}) {
    auto p = Read(path);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().message(), kMsgNotConnected) << path;
  }
}

TEST(AiConnectProfile, WriteThenReadKeepsAddressAndBytes) {
  TempDir dir;
  // None of the folders cfg/norrin/ai exists yet, so Write has to make them.
  const std::string path = dir.File("cfg/norrin/ai/p.json");
  // The explicit length, 5 escaped bytes plus 6 letters, keeps the zero byte from ending the
  // string after two bytes. The literal is split because the b of "binary" is a hex digit and
  // would otherwise join the last escape.
  const std::string cert("\x30\x82\x00\xff\x00" "binary", 11);
  ASSERT_TRUE(Write(path, "https://127.0.0.1:5555", cert).has_value());
  // Fixes the stored text byte for byte: address first, no spaces and no final newline.
  EXPECT_EQ(Slurp(path), R"({"address":"https://127.0.0.1:5555","certificate":")" +
                             core::Base64Std(cert) + R"("})");
  auto p = Read(path);
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_EQ(p->address, "https://127.0.0.1:5555");
  EXPECT_EQ(p->cert, cert);
}

TEST(AiConnectProfile, RemoveDeletesOnlyItsOwnValidProfile) {
  TempDir dir;
  const std::string path = dir.File("p.json");
  ASSERT_TRUE(Write(path, "https://127.0.0.1:5555", "mine").has_value());
  Remove(path, "other");
  EXPECT_TRUE(Read(path).has_value()) << "another server's certificate must not remove it";
  Remove(path, "mine");
  EXPECT_EQ(Read(path).error().message(), kMsgNotConnected);

  // An invalid profile holding the same bytes is left alone too.
  Spit(path, R"({"address":"https://localhost:1","certificate":")" + core::Base64Std("mine") +
                 R"("})");
  Remove(path, "mine");
  // Slurp gives an empty string for a missing file, so this checks that the file is still there.
  EXPECT_FALSE(Slurp(path).empty());
}

TEST(AiConnectSave, CreatesPrivateFoldersAndFileAndLeavesNoTemporary) {
  TempDir dir;
  const std::string folder = dir.File("a/b/c");
  const std::string target = folder + "/t.json";
  ASSERT_TRUE(Save(target, "one").has_value());
  EXPECT_EQ(Slurp(target), "one");
  EXPECT_EQ(Mode(target), 0600u);
  // Checks each level Save had to create, not just the innermost folder.
  for (const std::string& d : {dir.File("a"), dir.File("a/b"), folder}) EXPECT_EQ(Mode(d), 0700u) << d;
  ASSERT_TRUE(Save(target, "two").has_value());
  EXPECT_EQ(Slurp(target), "two");
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"t.json"});
}

TEST(AiConnectSave, FailedRenameKeepsTargetAndLeavesNoTemporary) {
  TempDir dir;
  // A non-empty folder in the target's place: the rename fails.
  const std::string target = dir.File("t.json");
  ::mkdir(target.c_str(), 0700);
  Spit(target + "/inside", "x");
  auto st = Save(target, "data");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(Slurp(target + "/inside"), "x");
  // The temporary file is made beside the target, so the folder to look in is the target's parent,
  // not the target itself.
  EXPECT_EQ(Entries(dir.path().string()), std::vector<std::string>{"t.json"});
}

TEST(AiConnectSave, FolderThatIsAFileFails) {
  TempDir dir;
  // A regular file stands where a folder is needed, so nothing can be created below it.
  Spit(dir.File("file"), "x");
  EXPECT_FALSE(Save(dir.File("file/sub/t.json"), "data").has_value());
}

TEST(AiConnectKey, LengthRuleOnLoadAndStore) {
  TempDir dir;
  const std::string profile = dir.File("ai/p.json");
  struct Case {
    size_t length;
    bool stored;
  } cases[] = {{0, false}, {31, false}, {32, true}, {46, true}};
  for (const auto& c : cases) {
    // Without this, a key stored by an earlier case would still load after a rejected one. In the
    // first round neither the file nor its folder exists.
    ClearKey(profile);
    const std::string key(c.length, 'k');
    auto st = StoreKey(profile, key);
    EXPECT_EQ(st.has_value(), c.stored) << c.length;
    auto loaded = LoadKey(profile);
    if (c.stored) {
      ASSERT_TRUE(loaded.has_value()) << c.length;
      EXPECT_EQ(*loaded, key);
      EXPECT_EQ(Mode(KeyPath(profile)), 0600u);
    } else {
      EXPECT_EQ(st.error().message(), kMsgKeyTooShort);
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error().message(), kMsgNoKey);
    }
  }
  // A key file written by someone else with 31 bytes is not a key; bytes are returned untrimmed.
  Spit(KeyPath(profile), std::string(31, 'x'));
  // The file could be written here only because the 32 and 46 byte cases had already made the ai
  // folder.
  EXPECT_EQ(LoadKey(profile).error().message(), kMsgNoKey);
  Spit(KeyPath(profile), std::string(32, 'x') + "\n");
  // The newline counts towards the length and is kept: 33 bytes come back.
  EXPECT_EQ(*LoadKey(profile), std::string(32, 'x') + "\n");
  ClearKey(profile);
  EXPECT_EQ(LoadKey(profile).error().message(), kMsgNoKey);
  ClearKey(profile);  // a missing file is fine
  EXPECT_EQ(KeyPath("/x/p.json"), "/x/p.json.key");
}

TEST(AiConnectBundle, FolderOfTheExecutable) {
  struct Case {
    const char* exe;
    const char* start;
    const char* cli;  // nullptr: an error
  } cases[] = {
      {"/opt/norrin/server", "/home/u", "/opt/norrin/nr"},
      {"/server", "/", "/nr"},
      {"./server", "/home/u/app", "/home/u/app/nr"},
      {"bin/server", "/home/u", "/home/u/bin/nr"},
      {"../app/server", "/home/u/x", "/home/u/app/nr"},
      {"server", "/srv", "/srv/nr"},
      {"bin/server", "", nullptr},  // no working directory at start
      {"", "/home/u", nullptr},
  };
  // The folder is normalised as well as joined: "../app/server" started in /home/u/x gives
  // /home/u/app/nr, with no ".." left.
  for (const auto& c : cases) {
    auto b = BundleFrom(c.exe, c.start);
    if (!c.cli) {
      EXPECT_FALSE(b.has_value()) << c.exe;
      continue;
    }
    ASSERT_TRUE(b.has_value()) << c.exe;
    EXPECT_EQ(b->cli, c.cli) << c.exe;
  }
  auto b = BundleFrom("/opt/norrin/server", "/");
  // The second "norrin" is the guide's own subfolder, added to a folder that happens to have the
  // same name.
  EXPECT_EQ(b->guide, "/opt/norrin/norrin/SKILL.md");

  // The test program's location varies, so only the form of the result can be checked: absolute
  // and ending in the CLI name.
  auto self = Bundle();
  ASSERT_TRUE(self.has_value());
  EXPECT_TRUE(self->cli.starts_with("/"));
  EXPECT_TRUE(self->cli.ends_with("/nr"));
}

TEST(AiConnectPath, ConfigDirectoryAndHashedName) {
  const std::string cli = "/opt/norrin/nr";
  const std::string name = core::Sha256Hex(cli) + ".json";
  EXPECT_EQ(ProfileFileName(cli), name);
  // 64 hex digits of the SHA-256 plus the 5 characters of ".json".
  EXPECT_EQ(name.size(), 69u);
  {
    EnvVar xdg("XDG_CONFIG_HOME", "/cfg");
    EnvVar home("HOME", "/home/u");
    EXPECT_EQ(*Path(cli), "/cfg/norrin/ai/" + name);
  }
  {
    // An empty value counts as unset, so the folder comes from HOME.
    EnvVar xdg("XDG_CONFIG_HOME", "");
    EnvVar home("HOME", "/home/u");
    EXPECT_EQ(*Path(cli), "/home/u/.config/norrin/ai/" + name);
  }
  {
    EnvVar xdg("XDG_CONFIG_HOME", "relative/cfg");
    // A relative value is an error; it does not fall back to HOME.
    EXPECT_FALSE(Path(cli).has_value());
  }
  {
    EnvVar xdg("XDG_CONFIG_HOME", nullptr);
    EnvVar home("HOME", nullptr);
    EXPECT_FALSE(Path(cli).has_value());
  }
  // Two folders, two profiles.
  EXPECT_NE(ProfileFileName("/a/nr"), ProfileFileName("/b/nr"));
}

}  // namespace
}  // namespace norrin::aiconnect
