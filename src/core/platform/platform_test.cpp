#include "core/platform/platform.hpp"
#include "small_fs.hpp"
#include "testsupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarn::platform {
namespace {

using testsupport::processGone;
using testsupport::eventually;

using namespace std::chrono_literals;

using testsupport::ScopedEnv;
using testsupport::TempDir;

constexpr fs::perms kExec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
constexpr fs::perms kNoExec = fs::perms::owner_read | fs::perms::owner_write;

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Gone means no such process, or a zombie nobody has collected yet (our
// orphans may be reparented to an init that does not reap).
// ---- Spawning -------------------------------------------------------------------

struct SpawnCase {
  const char* name;
  std::vector<std::string> argv;  // "$DIR" is replaced by the temp folder
  int exitCode;                   // when it starts
  std::optional<std::errc> startError;
};

TEST(PlatformSpawn, Table) {
  TempDir tmp;
  tmp.write("noexec.sh", "#!/bin/sh\nexit 0\n", kNoExec);
  tmp.write("empty", "", kExec);
  tmp.write("plain.txt", "exit 3\n", kExec);  // shell text without a #! line
  tmp.write("garbage.bin", std::string("\x01\x02\x03\x04garbage\xff\xfe", 13), kExec);
  tmp.write("good.sh", "#!/bin/sh\nexit 5\n", kExec);

  const std::vector<SpawnCase> cases = {
      {"ok", {"/bin/sh", "-c", "exit 0"}, 0, {}},
      {"exit code", {"/bin/sh", "-c", "exit 7"}, 7, {}},
      {"signal", {"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, {}},
      {"killed", {"/bin/sh", "-c", "kill -KILL $$"}, 128 + SIGKILL, {}},
      {"bare name on PATH", {"sh", "-c", "exit 4"}, 4, {}},
      {"script with #!", {"$DIR/good.sh"}, 5, {}},
      {"not found", {"tarn-no-such-program-xyz"}, 0, std::errc::no_such_file_or_directory},
      {"missing path", {"$DIR/missing"}, 0, std::errc::no_such_file_or_directory},
      {"no exec bit", {"$DIR/noexec.sh"}, 0, std::errc::permission_denied},
      {"a folder", {"$DIR"}, 0, std::errc::permission_denied},
      {"empty exec file", {"$DIR/empty"}, 0, std::errc::executable_format_error},
      {"script without #!", {"$DIR/plain.txt"}, 0, std::errc::executable_format_error},
      {"exec format error", {"$DIR/garbage.bin"}, 0, std::errc::executable_format_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnOptions so;
    for (auto a : c.argv) {
      if (a.starts_with("$DIR")) a = tmp.path.string() + a.substr(4);
      so.argv.push_back(a);
    }
    so.output = OutputMode::Discard;
    auto child = spawn(so);
    if (c.startError) {
      ASSERT_FALSE(child) << "started pid " << child->pid;
      EXPECT_TRUE(child.error().is(*c.startError)) << child.error().text();
      EXPECT_TRUE(child.error().text().starts_with("start ")) << child.error().text();
      continue;
    }
    ASSERT_TRUE(child) << child.error().text();
    auto code = waitChild(child->pid);
    ASSERT_TRUE(code) << code.error().text();
    EXPECT_EQ(*code, c.exitCode);
  }
}

TEST(PlatformSpawn, MissingWorkingFolderIsNamedNotTheProgram) {
  TempDir tmp;
  SpawnOptions so;
  so.argv = {"/bin/sh", "-c", "exit 0"};
  so.dir = tmp.path / "gone";
  so.output = OutputMode::Discard;
  auto c = spawn(so);
  ASSERT_FALSE(c) << "started pid " << c->pid;
  EXPECT_TRUE(c.error().is(std::errc::no_such_file_or_directory)) << c.error().text();
  EXPECT_NE(c.error().text().find("chdir " + so.dir.string()), std::string::npos) << c.error().text();

  // A file where the folder should be.
  so.dir = tmp.write("file", "x", kNoExec);
  c = spawn(so);
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().is(std::errc::not_a_directory)) << c.error().text();
}

TEST(PlatformSpawn, EmptyArgv) {
  SpawnOptions so;
  auto c = spawn(so);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text(), "empty command");
}

TEST(PlatformSpawn, PipesFolderAndEnvironment) {
  TempDir tmp;
  SpawnOptions so;
  so.argv = {"/bin/sh", "-c", "pwd; echo \"v=$TARN_X\"; echo oops >&2"};
  so.dir = tmp.path;
  so.env = std::vector<std::string>{"TARN_X=42", "PATH=/usr/bin:/bin"};
  auto c = spawn(so);
  ASSERT_TRUE(c) << c.error().text();
  std::string out = readAll(c->outFd);
  std::string err = readAll(c->errFd);
  closeFd(c->outFd);
  closeFd(c->errFd);
  EXPECT_EQ(*waitChild(c->pid), 0);
  EXPECT_EQ(out, fs::canonical(tmp.path).string() + "\nv=42\n");
  EXPECT_EQ(err, "oops\n");
}

TEST(PlatformSpawn, MergedKeepsWriteOrderAndStdinPipe) {
  SpawnOptions so;
  so.argv = {"/bin/sh", "-c", "printf a; printf b >&2; cat; printf d"};
  so.output = OutputMode::Merged;
  so.stdinPipe = true;
  auto c = spawn(so);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->errFd, -1);
  ASSERT_GE(c->inFd, 0);
  ASSERT_EQ(::write(c->inFd, "c", 1), 1);
  closeFd(c->inFd);
  EXPECT_EQ(readAll(c->outFd), "abcd");
  closeFd(c->outFd);
  EXPECT_EQ(*waitChild(c->pid), 0);
}

TEST(PlatformSpawn, ChildLeadsItsOwnGroup) {
  SpawnOptions so;
  so.argv = {"/bin/sh", "-c", "sleep 30"};
  so.output = OutputMode::Discard;
  auto c = spawn(so);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(::getpgid(c->pid), c->pid);
  EXPECT_FALSE(*tryWaitChild(c->pid));
  killTree(c->pid);
  EXPECT_EQ(*waitChild(c->pid), 128 + SIGKILL);
}

TEST(PlatformSpawn, WaitExitLeavesTheChildUncollected) {
  SpawnOptions so;
  so.argv = {"/bin/sh", "-c", "exit 9"};
  so.output = OutputMode::Discard;
  auto c = spawn(so);
  ASSERT_TRUE(c);
  ASSERT_TRUE(waitExit(c->pid));
  EXPECT_EQ(::kill(c->pid, 0), 0) << "the id must stay reserved until collected";
  EXPECT_EQ(*waitChild(c->pid), 9);
  EXPECT_FALSE(waitChild(c->pid));
}

TEST(PlatformSpawn, KillTreeEndsEveryDescendant) {
  TempDir tmp;
  fs::path pidfile = tmp.path / "pids";
  SpawnOptions so;
  so.argv = {"/bin/sh", std::string(TARN_SOURCE_ROOT) + "/tests/fixtures/platform/tree.sh", pidfile.string()};
  so.output = OutputMode::Discard;
  auto c = spawn(so);
  ASSERT_TRUE(c) << c.error().text();
  std::vector<int> pids;
  ASSERT_TRUE(eventually([&] {
    pids.clear();
    std::ifstream f(pidfile);
    for (int p; f >> p;) pids.push_back(p);
    return pids.size() == 3;
  }));
  for (int p : pids) ASSERT_FALSE(processGone(p)) << p;
  killTree(c->pid);
  EXPECT_EQ(*waitChild(c->pid), 128 + SIGKILL);
  for (int p : pids) EXPECT_TRUE(eventually([&] { return processGone(p); })) << "left behind: " << p;
}

TEST(PlatformSpawn, DetachedChildIsCollectedForUs) {
  TempDir tmp;
  SpawnOptions so;
  so.argv = {"/bin/sh", "-c", "echo $$ > pid; exit 0"};
  so.dir = tmp.path;
  so.detached = true;
  auto c = spawn(so);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->outFd, -1);
  EXPECT_EQ(c->errFd, -1);
  // Collected by the background thread: no zombie is left behind.
  EXPECT_TRUE(eventually([&] { return ::kill(c->pid, 0) != 0 && errno == ESRCH; }));
}

// ---- PATH search and names ----------------------------------------------------

TEST(PlatformPath, SearchRules) {
  TempDir tmp;
  tmp.write("tarn-probe-tool", "#!/bin/sh\n", kExec);
  tmp.write("tarn-probe-plain", "#!/bin/sh\n", kNoExec);
  const std::string dir = tmp.path.string();
  auto find = [](const char* name, std::vector<std::string> env) { return findExecutable(name, &env); };

  EXPECT_EQ(find("tarn-probe-tool", {"PATH=" + dir}), tmp.path / "tarn-probe-tool");
  EXPECT_EQ(find("tarn-probe-tool", {"PATH=/nonexistent:" + dir}), tmp.path / "tarn-probe-tool");
  EXPECT_FALSE(find("tarn-probe-plain", {"PATH=" + dir})) << "not executable";
  EXPECT_FALSE(find("tarn-probe-tool", {})) << "no PATH";
  EXPECT_FALSE(find("tarn-probe-tool", {"PATH="})) << "empty PATH";
  EXPECT_FALSE(find("tarn-probe-tool", {"Path=" + dir})) << "names are exact on Linux";
  EXPECT_TRUE(find("sh", {"PATH=/bin:/usr/bin"}));

  // The current folder is never searched: not for an empty entry, not for "."
  // or another relative entry.
  fs::path old = fs::current_path();
  fs::current_path(tmp.path);
  for (const char* path : {"PATH=", "PATH=:", "PATH=.", "PATH=./", "PATH=/nonexistent::", "PATH=x/.."}) {
    EXPECT_FALSE(find("tarn-probe-tool", {path})) << path;
  }
  // A name with a separator is taken as it stands.
  EXPECT_EQ(find("./tarn-probe-tool", {"PATH="}), fs::path("./tarn-probe-tool"));
  fs::current_path(old);
}

TEST(PlatformPath, EnvironmentNames) {
  EXPECT_TRUE(envNamesEqual("PATH", "PATH"));
  EXPECT_EQ(envNamesEqual("Path", "PATH"), kWindows);
  EXPECT_FALSE(envNamesEqual("PATH", "PATHX"));
  ScopedEnv e("TARN_TEST_VAR", "v1");
  EXPECT_EQ(getEnv("TARN_TEST_VAR"), "v1");
  auto env = currentEnvironment();
  EXPECT_NE(std::ranges::find(env, "TARN_TEST_VAR=v1"), env.end());
}

TEST(PlatformPath, Comparison) {
  EXPECT_FALSE(samePath("/w/Top.v", "/w/top.v")) << "Linux paths differ by case";
  EXPECT_TRUE(samePath("/w/a/../b/./top.v", "/w/b/top.v"));
  EXPECT_TRUE(samePath("/w/src/", "/w/src"));
  EXPECT_EQ(pathKey("/w/Top.v"), "/w/Top.v");
  EXPECT_EQ(cleanPath("/w/x/../y/"), fs::path("/w/y"));
  EXPECT_EQ(cleanPath("/"), fs::path("/"));
  EXPECT_TRUE(samePath("rel/x.v", fs::current_path() / "rel" / "x.v"));
  EXPECT_EQ(slashPath("a/b"), "a/b");
}

// ---- Folders and system facts -------------------------------------------------

TEST(PlatformFolders, UserConfigDir) {
  ScopedEnv home("HOME", "/home/tester");
  {
    ScopedEnv a("APPDATA", "/appdata");
    EXPECT_EQ(userConfigDir(), fs::path("/appdata/tarnwick"));
  }
  ScopedEnv a("APPDATA", "");
  {
    ScopedEnv x("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(userConfigDir(), fs::path("/xdg/tarnwick"));
  }
  ScopedEnv x("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(userConfigDir(), fs::path("/home/tester/.config/tarnwick"));
}

TEST(PlatformFolders, DataAndHelperDirs) {
  ScopedEnv home("HOME", "/home/tester");
  {
    ScopedEnv x("XDG_DATA_HOME", "/xdgdata");
    EXPECT_EQ(userDataDir(), fs::path("/xdgdata/tarnwick"));
  }
  ScopedEnv x("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(userDataDir(), fs::path("/home/tester/.local/share/tarnwick"));
  // The test program lives in the build tree, not under /usr.
  EXPECT_TRUE(fs::exists(programDir() / "tarn_platform_test"));
  EXPECT_EQ(helperFileDir(), programDir());
}

TEST(PlatformFacts, CodePageFollowsLocale) {
  struct Case {
    const char *all, *ctype, *lang;
    unsigned want;
  };
  for (auto c : {Case{"C.UTF-8", nullptr, nullptr, 65001}, Case{nullptr, "en_US.utf8", "C", 65001},
                 Case{"POSIX", nullptr, "en_US.UTF-8", 0}, Case{"", "", "de_DE.UTF-8", 65001},
                 Case{nullptr, nullptr, nullptr, 0}, Case{nullptr, nullptr, "C", 0}}) {
    ScopedEnv a("LC_ALL", c.all), b("LC_CTYPE", c.ctype), l("LANG", c.lang);
    EXPECT_EQ(activeCodePage(), c.want) << (c.all ? c.all : "-") << " " << (c.lang ? c.lang : "-");
  }
}

TEST(PlatformFacts, HonestLinuxAnswers) {
  EXPECT_EQ(osName(), "linux");
  EXPECT_EQ(exeSuffix(), "");
  EXPECT_EQ(pathListSeparator(), ':');
  EXPECT_EQ(osBuildNumber(), 0u);
  EXPECT_TRUE(driveLetters().empty());
  auto r = updateManifestResource("/bin/true", "<assembly/>");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "not supported on this system");
}

TEST(PlatformFacts, AvailableCpusFollowTheAffinityMask) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  const unsigned all = static_cast<unsigned>(CPU_COUNT(&mine));
  EXPECT_EQ(availableCpus(), all);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &mine)) cpus.push_back(c);
  // A thread of our own narrowed to one and to two of our CPUs, as
  // "taskset -c 0,1" narrows a whole program; the mask is per thread, so the
  // test's own stays as it was.
  for (size_t want : {size_t{1}, size_t{2}}) {
    if (cpus.size() < want) continue;
    unsigned seen = 0;
    std::thread t([&] {
      cpu_set_t few;
      CPU_ZERO(&few);
      for (size_t i = 0; i < want; ++i) CPU_SET(cpus[i], &few);
      if (::sched_setaffinity(0, sizeof few, &few) == 0) seen = availableCpus();
    });
    t.join();
    EXPECT_EQ(seen, want);
  }
  EXPECT_EQ(availableCpus(), all);
}

TEST(PlatformFacts, BrokenPipeIsAnErrorHereAndTheDefaultInChildren) {
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &old), 0);
  ignoreBrokenPipe();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  closeFd(fds[0]);
  errno = 0;
  EXPECT_EQ(::write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  closeFd(fds[1]);

  // The child's ignored signals (SigIgn, a hex mask; SIGPIPE is bit 12) do
  // not hold SIGPIPE: tools we start die of a closed pipe as they expect.
  SpawnOptions so;
  so.argv = {"cat", "/proc/self/status"};
  auto c = spawn(so);
  ASSERT_TRUE(c) << c.error().text();
  std::string status;
  char buf[4096];
  for (ssize_t n; (n = ::read(c->outFd, buf, sizeof buf)) > 0;) status.append(buf, static_cast<size_t>(n));
  closeFd(c->outFd);
  closeFd(c->errFd);
  ASSERT_TRUE(waitChild(c->pid));
  auto at = status.find("SigIgn:");
  ASSERT_NE(at, std::string::npos) << status;
  unsigned long long ignored = std::stoull(status.substr(at + 7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
  ::sigaction(SIGPIPE, &old, nullptr);
}

// ---- Interruptible pipe I/O ---------------------------------------------------

TEST(PlatformPipes, ReadIsWokenAndWriteSurvivesAGoneReader) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto w = makeWakePipe();
  ASSERT_TRUE(w);
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    wakeAll(*w);
  });
  char buf[16];
  auto r = readOrWake(fds[0], buf, w->readFd);
  waker.join();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value()) << "woken, not data";

  // Data and end of stream come through when not woken.
  auto w2 = makeWakePipe();
  ASSERT_EQ(::write(fds[1], "hi", 2), 2);
  r = readOrWake(fds[0], buf, w2->readFd);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ(**r, 2u);

  // A reader that has gone: the write stops without killing us by SIGPIPE.
  closeFd(fds[0]);
  auto wr = sendAllOrWake(fds[1], "more", w2->readFd);
  ASSERT_TRUE(wr);
  EXPECT_FALSE(*wr);
  closeFd(fds[1]);
  closeWakePipe(*w);
  closeWakePipe(*w2);
}

TEST(FileStamp, SeesRewritesAndAbsence) {
  TempDir t;
  const fs::path p = t.path / "wave.vcd";
  EXPECT_FALSE(fileStamp(p).exists);
  testsupport::writeFile(p, "abc");
  auto a = fileStamp(p);
  EXPECT_TRUE(a.exists);
  EXPECT_EQ(a.size, 3);
  EXPECT_EQ(a, fileStamp(p));
  // Same size, same bytes, a new file in its place: still a different file.
  fs::remove(p);
  testsupport::writeFile(t.path / "other", "keep the old inode taken");
  testsupport::writeFile(p, "abc");
  EXPECT_NE(a, fileStamp(p));
}

TEST(Files, WriteCreateAndReplace) {
  TempDir t;
  ASSERT_TRUE(createDirectories(t.path / "a" / "b"));
  EXPECT_EQ(fs::status(t.path / "a").permissions() & fs::perms::others_write, fs::perms::none);
  testsupport::writeFile(t.path / "a" / "b" / "x.txt", "file");
  auto blocked = createDirectories(t.path / "a" / "b" / "x.txt" / "c");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().text().starts_with("mkdir ")) << blocked.error().text();

  const fs::path f = t.path / "a" / "f.txt";
  const mode_t old = ::umask(022);
  ASSERT_TRUE(saveFile(f, "one", fs::perms(0640)));
  ::umask(old);
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(testsupport::readFile(f), "one");

  auto tmp = createTempFile(t.path, ".x-", ".v", "text");
  ASSERT_TRUE(tmp);
  EXPECT_TRUE(tmp->filename().string().starts_with(".x-"));
  EXPECT_EQ(tmp->extension(), ".v");
  EXPECT_EQ(fs::status(*tmp).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(testsupport::readFile(*tmp), "text");

  // A replacement keeps the file's bits and a link stays a link.
  fs::permissions(f, fs::perms(0604));
  const fs::path link = t.path / "link.txt";
  fs::create_symlink(f, link);
  ASSERT_TRUE(replaceFile(link, "two"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testsupport::readFile(f), "two");
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms(0604));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.path / "a")) ++entries;
  EXPECT_EQ(entries, 2) << "no temporary file left behind";
}

// What may be replaced, and what a replaced file keeps. The superuser passes
// every access check, so the protections are tried for both kinds of user.
TEST(Files, ReplaceKeepsProtectionOwnerAndMode) {
  TempDir t;
  fs::permissions(t.path, fs::perms(0777));  // an ordinary user may make files here
  struct Case {
    std::string name;
    fs::perms mode;
    bool otherOwner;    // the file belongs to uid 4242, group 4343 (superuser runs only)
    bool ordinaryUser;  // the replace runs as nobody
    bool replaced;
    std::string errorHas;
  };
  const bool root = ::geteuid() == 0;
  const std::vector<Case> cases = {
      {"write-protected", fs::perms(0444), false, false, false, "Permission denied"},
      {"write-protected, ordinary user", fs::perms(0444), false, true, false, "Permission denied"},
      {"another user's file", fs::perms(0640), true, false, true, ""},
      {"another user's shared file, ordinary user", fs::perms(0666), true, true, false,
       "its owner and group (4242:4343) cannot be kept"},
      {"own file", fs::perms(0604), false, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.otherOwner || c.ordinaryUser) && !root) continue;  // needs the superuser to set up
    const fs::path f = t.path / "f.v";
    testsupport::writeFile(f, "old");
    if (c.otherOwner) {
      ASSERT_EQ(::chown(f.c_str(), 4242, 4343), 0);
    }
    ASSERT_EQ(::chmod(f.c_str(), static_cast<mode_t>(c.mode)), 0);
    struct stat before {};
    ASSERT_EQ(::stat(f.c_str(), &before), 0);

    auto attempt = [&]() -> int {
      auto check = checkReplaceable(f);
      auto r = replaceFile(f, "new");
      if (static_cast<bool>(check) != static_cast<bool>(r)) return 1;
      if (static_cast<bool>(r) != c.replaced) return 2;
      if (!r && r.error().text().find(c.errorHas) == std::string::npos) return 3;
      if (!r && !r.error().text().starts_with("write " + f.string() + ": ")) return 4;
      return 0;
    };
    EXPECT_EQ(c.ordinaryUser ? testsupport::asOrdinaryUser(attempt) : attempt(), 0);
    EXPECT_EQ(testsupport::readFile(f), c.replaced ? "new" : "old");
    struct stat after {};
    ASSERT_EQ(::stat(f.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    fs::remove(f);
    for (const auto& e : fs::directory_iterator(t.path)) ADD_FAILURE() << "left behind: " << e.path();
  }

  // A backup takes the owner, group and bits of the file it copies, over an
  // old backup whatever that one's own mode.
  const fs::path src = t.path / "s.v";
  const fs::path bak = t.path / "s.v.bak";
  testsupport::writeFile(src, "source");
  testsupport::writeFile(bak, "older");
  ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(bak.c_str(), 0400), 0);
  if (root) {
    ASSERT_EQ(::chown(src.c_str(), 4242, 4343), 0);
  }
  ASSERT_TRUE(replaceFileAs(bak, "source", src));
  struct stat s1 {}, s2 {};
  ASSERT_EQ(::stat(src.c_str(), &s1), 0);
  ASSERT_EQ(::stat(bak.c_str(), &s2), 0);
  EXPECT_EQ(testsupport::readFile(bak), "source");
  EXPECT_EQ(s2.st_mode, s1.st_mode);
  EXPECT_EQ(s2.st_uid, s1.st_uid);
  EXPECT_EQ(s2.st_gid, s1.st_gid);
}

// A full disk: no temporary file can be made, or it cannot be written. The
// file keeps its old text whole (a rewrite in place would cut it off).
TEST(Files, FullDiskLeavesTheOldFileWhole) {
  TempDir t;
  const std::string old(3000, 'o');
  const std::string text(20000, 'n');
  for (const bool inodesToo : {false, true}) {
    SCOPED_TRACE(inodesToo ? "no free block nor inode" : "no free block");
    const int code = testsupport::inSmallFileSystem(t.path, 64 * 1024, 16, [&]() -> int {
      const fs::path f = t.path / "tarnwick.json";
      testsupport::writeFile(f, old);
      testsupport::fillFileSystem(t.path, inodesToo);
      auto r = replaceFile(f, text);
      if (r) return 1;
      if (!r.error().is(std::errc::no_space_on_device)) return 2;
      if (!r.error().text().starts_with("write " + f.string() + ": ")) return 3;
      if (testsupport::readFile(f) != old) return 4;
      for (const auto& e : fs::directory_iterator(t.path)) {
        if (isWorkFile(e.path())) return 5;
      }
      return 0;
    });
    if (code == testsupport::kNoSmallFs) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(code, 0);
  }
}

// A file we may write in a folder we may not: it is rewritten where it is
// (same inode, so its other names see the new text), and a write that fails
// part-way (here a file size limit) puts the old text back.
TEST(Files, UnwritableFolderRewritesInPlaceAndPutsTheOldTextBack) {
  TempDir t;
  fs::permissions(t.path, fs::perms(0755));
  const fs::path dir = t.path / "shared";
  fs::create_directory(dir);
  const fs::path f = dir / "f.v";
  const fs::path other = dir / "other-name.v";
  const std::string old = "old text of the file\n";
  struct Case {
    std::string name;
    std::string text;
    rlim_t sizeLimit;  // 0: none
    bool written;
  };
  const std::vector<Case> cases = {
      {"longer", std::string(5000, 'L'), 0, true},
      {"shorter", "s\n", 0, true},
      {"write fails part-way", std::string(200000, 'x'), 64 * 1024, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(dir, fs::perms(0777));
    fs::remove(f);
    fs::remove(other);
    testsupport::writeFile(f, old);
    fs::create_hard_link(f, other);
    fs::permissions(f, fs::perms(0666));
    fs::permissions(dir, fs::perms(0555));
    struct stat before {};
    ASSERT_EQ(::stat(f.c_str(), &before), 0);
    const int code = testsupport::asOrdinaryUser([&]() -> int {
      struct rlimit saved {};
      ::getrlimit(RLIMIT_FSIZE, &saved);
      auto* handler = ::signal(SIGXFSZ, SIG_IGN);
      if (c.sizeLimit != 0) {
        struct rlimit small = saved;
        small.rlim_cur = c.sizeLimit;
        ::setrlimit(RLIMIT_FSIZE, &small);
      }
      auto r = replaceFile(f, c.text);
      ::setrlimit(RLIMIT_FSIZE, &saved);
      ::signal(SIGXFSZ, handler);
      if (static_cast<bool>(r) != c.written) return 1;
      if (!r && !r.error().text().starts_with("write " + f.string() + ": ")) return 2;
      return 0;
    });
    EXPECT_EQ(code, 0);
    fs::permissions(dir, fs::perms(0777));
    struct stat after {};
    ASSERT_EQ(::stat(f.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    const std::string& want = c.written ? c.text : old;
    EXPECT_TRUE(testsupport::readFile(f) == want) << testsupport::readFile(f).size() << " bytes";
    EXPECT_TRUE(testsupport::readFile(other) == want) << testsupport::readFile(other).size() << " bytes";
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_FALSE(isWorkFile(e.path())) << e.path();
  }
}

TEST(Files, WorkFilesAreKnownByName) {
  EXPECT_TRUE(isWorkFile("/d/.tarnwick-fmt-123.v"));
  EXPECT_TRUE(isWorkFile(".tarnwick-w-5"));
  EXPECT_FALSE(isWorkFile("/d/.tarnwick/a.v"));  // a folder of that name holds ordinary files
  EXPECT_FALSE(isWorkFile("/d/tarnwick-fmt-1.v"));
  EXPECT_FALSE(isWorkFile("/d/.tarnwick-x/a.v"));
}

// One holder at a time, also between two opens in one process; the lock
// passes on when its holder lets go, and a holder that dies never keeps it.
TEST(Files, LockFileIsExclusiveAndDiesWithItsHolder) {
  TempDir t;
  const fs::path lockFile = t.path / ".tarnwick-build.lock";
  auto a = tryLockFile(lockFile);
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_TRUE(a->held());
  auto b = tryLockFile(lockFile);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->held());
  *a = FileLock();  // let go
  auto c = tryLockFile(lockFile);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->held());

  // A child process that holds the lock and is killed.
  *c = FileLock();
  SpawnOptions so;
  so.argv = {"flock", lockFile.string(), "sleep", "30"};
  if (!findExecutable("flock")) GTEST_SKIP() << "flock not found";
  auto child = spawn(so);
  ASSERT_TRUE(child) << child.error().text();
  ASSERT_TRUE(eventually([&] {
    auto d = tryLockFile(lockFile);
    return d && !d->held();
  }));
  killTree(child->pid);
  (void)waitChild(child->pid);
  closeFd(child->outFd);
  closeFd(child->errFd);
  // The sleeper of its group holds the lock too until the system has ended it.
  std::optional<FileLock> e;
  EXPECT_TRUE(eventually([&] {
    auto d = tryLockFile(lockFile);
    if (d && d->held()) e = std::move(*d);
    return e.has_value();
  }));

  auto bad = tryLockFile(t.path / "missing" / "x.lock");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("open ")) << bad.error().text();
}

// Interrupts are caught from the call on: the first one is kept, later ones
// change nothing, a waiter wakes, and the process lives on. Each case runs
// in a process of its own (the state is the process's for good).
int interruptScenario(int sig) {
  if (interruptSignal() != 0) return 1;
  catchInterrupts();
  std::thread waiter([] { waitForInterrupt(); });
  ::kill(::getpid(), sig);
  waiter.join();
  if (interruptSignal() != sig) return 2;
  ::kill(::getpid(), sig == SIGINT ? SIGTERM : SIGINT);
  if (interruptSignal() != sig) return 3;
  waitForInterrupt();  // at once now
  return 0;
}

TEST(Interrupts, FirstSignalIsKeptAndWakesWaiters) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(std::_Exit(interruptScenario(sig)), ::testing::ExitedWithCode(0), "");
  }
  EXPECT_EQ(interruptName(kSigInt), "SIGINT");
  EXPECT_EQ(interruptName(kSigTerm), "SIGTERM");
  EXPECT_EQ(interruptName(kSigHup), "SIGHUP");
  EXPECT_EQ(kSigInt, SIGINT);
  EXPECT_EQ(kSigTerm, SIGTERM);
  EXPECT_EQ(kSigHup, SIGHUP);
}

TEST(Files, CreateNewFileNeverTouchesWhatIsThere) {
  TempDir t;
  const fs::path f = t.path / "new.v";
  const mode_t old = ::umask(022);
  ASSERT_TRUE(createNewFile(f, "module m;\n"));
  ::umask(old);
  EXPECT_EQ(testsupport::readFile(f), "module m;\n");
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms(0644));

  // An existing file, and a dangling link whose target would be created.
  auto again = createNewFile(f, "x");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "create " + f.string() + ": File exists");
  EXPECT_EQ(testsupport::readFile(f), "module m;\n");
  const fs::path link = t.path / "link.v";
  fs::create_symlink(t.path / "target.v", link);
  EXPECT_FALSE(createNewFile(link, "x"));
  EXPECT_FALSE(fs::exists(t.path / "target.v"));
}

TEST(Text, CaseAndSeparators) {
  EXPECT_EQ(toLowerRune(U'\u00c4'), U'\u00e4');
  EXPECT_EQ(toUpperRune(U'z'), U'Z');
  EXPECT_EQ(nativeSeparators("a/b"), kWindows ? "a\\b" : "a/b");
  EXPECT_TRUE(isCrashExitCode(128 + 11));
  EXPECT_FALSE(isCrashExitCode(1));
}

}  // namespace
}  // namespace tarn::platform
