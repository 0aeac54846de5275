/*
 * Locates, writes and reads the files through which a server on this machine hands its address,
 * certificate and key to a command line client. Bundle finds the CLI and guide next to the running
 * program, and Path turns the CLI's path into a profile name in the user's configuration folder,
 * so both sides must use the same spelling of that path. Profiles and keys are both written by
 * Save, which replaces the target in one rename. Read decodes and checks a profile before
 * returning it, and the key lives in a file of its own beside the profile.
 */
#include "aiconnect/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/crypto.h"
#include "core/json_bind.h"
#include "core/json_writer.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace norrin::aiconnect {
namespace {

namespace json = boost::json;

// The working directory when the program started: a relative executable path is relative to it.
std::string CurrentDir() {
  std::vector<char> buf(PATH_MAX);
  return ::getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string();
}
// Set during static initialization, before main can change the working directory, so a relative
// executable path still resolves correctly later.
const std::string g_start_dir = CurrentDir();

// Takes the error number as an argument so that callers can pass one saved before a later call
// changed errno, or one they chose themselves, such as ENOTDIR.
core::Error SystemError(std::string_view what, int err) {
  return core::Error(std::string(what) + ": " + std::strerror(err));
}

// Lexical clean of a slash-separated path: no empty or "." elements, ".." folded where it can be.
std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  // The loop also runs at i == size, where it sees an empty last part and skips it. For
  // "/a/./b/../c" the parts end up as a and c, giving "/a/c".
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      // A ".." removes the name before it. At the root there is nothing above, so it is dropped;
      // in a relative path with no name left to remove it is kept, so "../../x" stays as it is.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view p : parts) {
    // Skipping empty parts also prevents a false leading slash: "" and "a" give "a", not "/a".
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return CleanPath(joined);
}

std::string DirOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Keeps the slash in the cut so that "/nr" gives "/"; without it the rest would be empty and be
  // cleaned to ".".
  return CleanPath(path.substr(0, slash + 1));
}

// Reads a whole (small) file; false with errno set when it cannot be opened or read.
bool ReadFile(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the cause of the failed read is kept and put back for the
      // caller.
      const int err = errno;
      ::close(fd);
      errno = err;
      return false;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Assigned only after the whole file has been read, so a failure halfway leaves the caller's
  // string untouched.
  out = std::move(data);
  return true;
}

// mkdir -p with mode 0700 for every folder that is missing; existing ones are left as they are.
core::Status MakeDirs(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return core::Ok();
    return core::Err(SystemError("创建目录失败 " + dir, ENOTDIR));
  }
  const std::string parent = DirOf(dir);
  // Goes up until a folder exists or "." or "/" is reached, then creates the missing ones on the
  // way back down.
  if (parent != dir && parent != "." && parent != "/") TRY_STATUS(MakeDirs(parent));
  // EEXIST is accepted because another process may create the folder between the stat above and
  // this call.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return core::Err(SystemError("创建目录失败 " + dir, errno));
  }
  return core::Ok();
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the data; the loop goes on with the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Removes the temporary name on every way out; after the rename it finds nothing.
struct TempName {
  std::string path;
  ~TempName() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

core::Result<BundlePaths> BundleFrom(std::string_view exe, std::string_view start_dir) {
  if (exe.empty()) return core::Err(core::Error("无法获取可执行文件路径"));
  std::string abs(exe);
  if (abs[0] != '/') {
    if (abs.size() > 2 && abs.starts_with("./")) abs.erase(0, 2);
    if (start_dir.empty()) return core::Err(core::Error("无法获取启动时的工作目录"));
    // With "./bin/app" started in "/opt" this gives "/opt/bin/app", and so the files "/opt/bin/nr"
    // and "/opt/bin/norrin/SKILL.md".
    abs = std::string(start_dir) + "/" + abs;
  }
  const std::string folder = DirOf(abs);
  return BundlePaths{JoinPath({folder, "nr"}), JoinPath({folder, "norrin", "SKILL.md"})};
}

core::Result<BundlePaths> Bundle() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // The first call has no buffer and only reports the size needed.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buf(size + 1, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) {
    return core::Err(core::Error("无法获取可执行文件路径"));
  }
  return BundleFrom(buf.data(), g_start_dir);
#else
  std::vector<char> buf(PATH_MAX + 1);
  // readlink adds no terminating zero, so the returned length marks the end of the path.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n < 0) return core::Err(SystemError("无法获取可执行文件路径", errno));
  return BundleFrom(std::string_view(buf.data(), static_cast<size_t>(n)), g_start_dir);
#endif
}

core::Result<std::string> ConfigDir() {
  const char* home = std::getenv("HOME");
#if defined(__APPLE__)
  if (!home || !*home) return core::Err(core::Error("无法确定用户配置目录：未设置 $HOME"));
  return JoinPath({home, "Library", "Application Support"});
#else
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    // An empty variable counts as unset and falls through to HOME, but a relative one is an error
    // and not a reason to use the default.
    if (xdg[0] != '/') {
      return core::Err(core::Error("无法确定用户配置目录：$XDG_CONFIG_HOME 不是绝对路径"));
    }
    return std::string(xdg);
  }
  if (!home || !*home) {
    return core::Err(core::Error("无法确定用户配置目录：未设置 $XDG_CONFIG_HOME 或 $HOME"));
  }
  return JoinPath({home, ".config"});
#endif
}

std::string ProfileFileName(std::string_view cli_path) { return core::Sha256Hex(cli_path) + ".json"; }

core::Result<std::string> Path(std::string_view cli_path) {
  TRY_ASSIGN(std::string dir, ConfigDir());
  return JoinPath({dir, "norrin", "ai", ProfileFileName(cli_path)});
}

// Readers see either the old file or the complete new one, because the content goes to a temporary
// name first. That name is in the target's own folder, since rename can't cross file systems.
core::Status Save(const std::string& target, std::string_view content) {
  const std::string dir = DirOf(target);
  TRY_STATUS(MakeDirs(dir));
  TempName tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::string suffix = core::Base32NoPad(core::RandomBytes(8));
    std::string candidate = JoinPath({dir, ".profile-" + suffix});
    // O_EXCL refuses a name that already exists, which leads to another try with a new suffix.
    // Mode 0600 applies from creation, so a key is not open to other users even for a moment.
    fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      tmp.path = std::move(candidate);
    } else if (errno != EEXIST) {
      return core::Err(SystemError("创建临时文件失败", errno));
    }
  }
  if (fd < 0) return core::Err(SystemError("创建临时文件失败", EEXIST));
  const bool wrote = WriteAll(fd, content);
  // Saved before close can change it. close runs in both cases, and its own failure counts too, as
  // some file systems report write errors only then.
  const int write_err = errno;
  const bool closed = ::close(fd) == 0;
  const int close_err = errno;
  if (!wrote) return core::Err(SystemError("写入文件失败", write_err));
  if (!closed) return core::Err(SystemError("写入文件失败", close_err));
  if (::rename(tmp.path.c_str(), target.c_str()) != 0) {
    return core::Err(SystemError("保存文件失败", errno));
  }
  return core::Ok();
}

std::string EncodeProfile(std::string_view address, std::string_view cert_der) {
  std::string out;
  core::JsonWriter w(out);
  w.BeginObject();
  w.Field("address", address);
  w.Field("certificate", core::Base64Std(cert_der));
  w.EndObject();
  return out;
}

core::Status Write(const std::string& path, std::string_view address, std::string_view cert_der) {
  return Save(path, EncodeProfile(address, cert_der));
}

bool ValidAddress(std::string_view address) {
  constexpr std::string_view kPrefix = "https://127.0.0.1:";
  if (!address.starts_with(kPrefix)) return false;
  const std::string_view port = address.substr(kPrefix.size());
  // At most five digits keeps the value at 99999 or less, so it can't overflow; "70000" gets
  // through here and fails the range check at the end.
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 65535;
}

core::Result<Profile> DecodeProfile(std::string_view content) {
  const core::Error invalid{std::string(kMsgProfileInvalid)};
  auto parsed = core::ParseJson(content);
  if (!parsed) return core::Err(invalid);
  Profile p;
  if (parsed->is_object()) {
    const json::object& obj = parsed->get_object();
    if (const json::value* v = obj.if_contains("address"); v && !v->is_null()) {
      if (!v->is_string()) return core::Err(invalid);
      p.address = std::string(v->get_string());
    }
    if (const json::value* v = obj.if_contains("certificate"); v && !v->is_null()) {
      if (!v->is_string()) return core::Err(invalid);
      if (!core::Base64StdDecode(v->get_string(), p.cert)) return core::Err(invalid);
    }
  } else if (!parsed->is_null()) {
    return core::Err(invalid);
  }
  // Missing and null members, and a document that is just null, all arrive here with an empty
  // certificate and are refused.
  if (p.cert.empty()) return core::Err(invalid);
  if (!ValidAddress(p.address)) return core::Err(core::Error(std::string(kMsgBadAddress)));
  return p;
}

core::Result<Profile> Read(const std::string& path) {
  std::string content;
  // Every read failure, not just a missing file, is reported as not connected.
  if (!ReadFile(path, content)) return core::Err(core::Error(std::string(kMsgNotConnected)));
  return DecodeProfile(content);
}

void Remove(const std::string& path, std::string_view cert_der) {
  auto p = Read(path);
  // Deletes the profile only if it still carries the caller's certificate, so a server that shuts
  // down leaves one alone that another server has since written.
  if (p && p->cert == cert_der) ::unlink(path.c_str());
}

std::string KeyPath(const std::string& profile_path) { return profile_path + ".key"; }

core::Result<std::string> LoadKey(const std::string& profile_path) {
  std::string key;
  // A key shorter than the minimum is treated like a missing one. StoreKey applies the same limit,
  // so what it accepts can be loaded again.
  if (!ReadFile(KeyPath(profile_path), key) || key.size() < kMinKeyBytes) {
    return core::Err(core::Error(std::string(kMsgNoKey)));
  }
  return key;
}

core::Status StoreKey(const std::string& profile_path, std::string_view key) {
  if (key.size() < kMinKeyBytes) return core::Err(core::Error(std::string(kMsgKeyTooShort)));
  return Save(KeyPath(profile_path), key);
}

// The result is ignored, so clearing a key that was not stored is no error.
void ClearKey(const std::string& profile_path) { ::unlink(KeyPath(profile_path).c_str()); }

}  // namespace norrin::aiconnect
