// Saves after a killed save: the temporary file ".NAME.saving-PID-N" that a killed program left
// beside NAME goes with the next save of NAME, and one that belongs to a save still in
// progress stays.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/device/device.h"
#include "platform/testing/temp_device.h"
#include "platform/xml/tests/dom_test_support.h"

extern char** environ;

namespace platform::test {
namespace {

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
  return names;
}

// A child process that waits until its pipe closes; with `exited`, one that ended at once and
// is not reaped yet (a zombie).
struct Child {
  pid_t pid = -1;
  int keep = -1;
  explicit Child(bool exited) {
    int p[2];
    EXPECT_EQ(0, ::pipe2(p, O_CLOEXEC));
    pid = ::fork();
    if (pid == 0) {
      char c;
      ::close(p[1]);
      if (!exited) {
        [[maybe_unused]] auto n = ::read(p[0], &c, 1);
      }
      ::_exit(0);
    }
    ::close(p[0]);
    keep = p[1];
    if (exited) {
      // Running no more, not reaped yet.
      siginfo_t info{};
      EXPECT_EQ(0, ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT));
    }
  }
  ~Child() {
    ::close(keep);
    ::waitpid(pid, nullptr, 0);
  }
};

class SaveLeftovers : public ::testing::Test {
 protected:
  ComScope com;
  TempDevice device;
};

TEST_F(SaveLeftovers, ASaveRemovesWhatEndedSavesLeftAndKeepsWhatRunningOnesHold) {
  device.write_file("Temp/layout.xml", "<old/>");
  const auto folder = device.fs() / "Temp";
  const std::string self = std::to_string(::getpid());
  Child running(false), zombie(true);
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(ended, ::waitpid(ended, nullptr, 0));

  auto plant = [&](const std::string& name) { device.write_file("Temp/" + name, "<half"); };
  const std::string ended_save = ".layout.xml.saving-" + std::to_string(ended) + "-4";
  const std::string zombie_save = ".layout.xml.saving-" + std::to_string(zombie.pid) + "-0";
  const std::string own_old_save = ".layout.xml.saving-" + self + "-900000";  // a former process with this id
  const std::string running_save = ".layout.xml.saving-" + std::to_string(running.pid) + "-2";
  const std::string own_locked_save = ".layout.xml.saving-" + self + "-900001";  // another thread's save
  const std::string other_target = ".other.xml.saving-" + std::to_string(ended) + "-1";
  const std::string not_a_save = ".layout.xml.saving-" + std::to_string(ended) + "-x";
  for (const auto& name : {ended_save, zombie_save, own_old_save, running_save, own_locked_save, other_target, not_a_save})
    plant(name);
  // An ended process's file that a save (in another pid namespace, say) still holds locked.
  const std::string locked_save = ".layout.xml.saving-" + std::to_string(ended) + "-7";
  plant(locked_save);
  int held = ::open((folder / locked_save).c_str(), O_RDONLY | O_CLOEXEC);
  int own_held = ::open((folder / own_locked_save).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(0, ::flock(held, LOCK_EX));
  ASSERT_EQ(0, ::flock(own_held, LOCK_EX));

  auto doc = document_from("<layout><item/></layout>");
  ASSERT_EQ(S_OK, save_path(doc.get(), u"\\Temp\\layout.xml"));
  EXPECT_EQ((std::set<std::string>{"layout.xml", running_save, own_locked_save, locked_save, other_target, not_a_save}),
            names_in(folder));
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<layout><item/></layout>\n", device.read_file("Temp/layout.xml"));

  // Once its lock is given up, the ended process's file goes with the next save.
  ::close(held);
  ::close(own_held);
  ASSERT_EQ(S_OK, save_path(doc.get(), u"\\Temp\\layout.xml"));
  EXPECT_EQ((std::set<std::string>{"layout.xml", running_save, other_target, not_a_save}), names_in(folder));
}

// Starts `xml_saver PATH COUNT` on the device.
pid_t start_saver(const std::string& path, int count) {
  std::string program = (executable_dir() / "xml_saver").string();
  std::string count_text = std::to_string(count);
  std::string path_copy = path;
  char* argv[] = {program.data(), path_copy.data(), count_text.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(0, posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ));
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST_F(SaveLeftovers, AProgramKilledThirtyTimesWhileSavingLeavesNothingAfterItsNextSave) {
  const auto folder = device.fs() / "Temp";
  int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
  int killed_with_a_file_left = 0;
  for (int round = 0; round < 30; ++round) {
    pid_t saver = start_saver("\\Temp\\layout.xml", 0);
    ASSERT_GT(saver, 0);
    // Killed as the first, second or third of its saves creates its temporary file.
    for (int created = 0; created < round % 3 + 1;) {
      pollfd p{watch, POLLIN, 0};
      ASSERT_EQ(1, ::poll(&p, 1, 30000)) << "the saver made no temporary file";
      alignas(inotify_event) char buffer[4096];
      for (ssize_t n = ::read(watch, buffer, sizeof buffer), at = 0; n > 0 && at < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buffer + at);
        if (e->len && std::string_view(e->name).starts_with(".layout.xml.saving-")) ++created;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    ASSERT_EQ(0, ::kill(saver, SIGKILL));
    int status = wait_for(saver);
    ASSERT_TRUE(WIFSIGNALED(status));
    if (names_in(folder).size() > 1) ++killed_with_a_file_left;
  }
  ::close(watch);
  RecordProperty("kills that left a file", killed_with_a_file_left);

  pid_t last = start_saver("\\Temp\\layout.xml", 1);
  int status = wait_for(last);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(std::set<std::string>{"layout.xml"}, names_in(folder));
  auto doc = new_document();
  EXPECT_EQ(VARIANT_TRUE, load_path(doc.get(), u"\\Temp\\layout.xml"));
}

}  // namespace
}  // namespace platform::test
