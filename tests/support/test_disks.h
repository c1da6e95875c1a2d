// A fresh directory on one kind of file system a board can sit on, removed
// afterwards: the disk the tests run on (ext4), a tmpfs (one of its own
// when it may mount one, else /dev/shm), or a FAT image of its own mounted
// through FUSE (fusefat, read-write) and unmounted again however the test
// ended. skip_reason() says why a kind is
// not to be had here (no /dev/fuse, no fusefat, no mkfs.vfat, no such disk).
#pragma once

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zolt::testing {

enum class DiskKind { Ext4, Tmpfs, FatThroughFuse };

inline constexpr uint64_t kExt4Magic = 0xEF53;
inline constexpr uint64_t kTmpfsMagic = 0x01021994;
inline constexpr uint64_t kFuseMagic = 0x65735546;

inline uint64_t file_system_type(const std::filesystem::path& dir) {
  struct statfs fs {};
  return ::statfs(dir.c_str(), &fs) == 0 ? static_cast<uint64_t>(fs.f_type) : 0;
}

// The program's path, found as execvp would (and in the sbin directories,
// where mkfs.vfat lives); empty when it is not installed.
inline std::string installed_program(const std::string& name) {
  std::string dirs = ::getenv("PATH") ? ::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string path = dirs.substr(start, end - start) + "/" + name;
    if (end > start && ::access(path.c_str(), X_OK) == 0) return path;
    start = end + 1;
  }
  return {};
}

// Runs a program to its end, its output dropped; true when it ended with 0.
inline bool run_quietly(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class TestDisk {
 public:
  explicit TestDisk(DiskKind kind) : kind_(kind) {
    switch (kind) {
      case DiskKind::Ext4:
        base_ = fresh_dir(std::filesystem::temp_directory_path());
        if (file_system_type(base_) != kExt4Magic) skip_ = "the temporary directory is not on ext4";
        root_ = base_;
        break;
      case DiskKind::Tmpfs:
        mount_tmpfs();
        break;
      case DiskKind::FatThroughFuse:
        mount_fat();
        break;
    }
  }
  ~TestDisk() {
    if (mounted_) unmount();
    if (tmpfs_mounted_) run_quietly({installed_program("umount"), base_.string()});
    std::error_code ec;
    if (!shm_dir_.empty()) std::filesystem::remove_all(shm_dir_, ec);
    if (!base_.empty()) std::filesystem::remove_all(base_, ec);
  }
  TestDisk(const TestDisk&) = delete;
  TestDisk& operator=(const TestDisk&) = delete;

  // Empty when the disk is there.
  const std::string& skip_reason() const { return skip_; }
  // The directory the test works in.
  const std::filesystem::path& root() const { return root_; }
  DiskKind kind() const { return kind_; }

 private:
  static std::filesystem::path fresh_dir(const std::filesystem::path& parent) {
    static int serial = 0;
    for (;;) {
      std::filesystem::path p = parent / ("zolt-disk-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
      if (std::filesystem::create_directory(p)) return p;
    }
  }

  // A tmpfs of its own (as root), else a directory in /dev/shm.
  void mount_tmpfs() {
    base_ = fresh_dir(std::filesystem::temp_directory_path());
    const std::string mount = installed_program("mount");
    if (!mount.empty() && run_quietly({mount, "-t", "tmpfs", "-o", "size=64m", "tmpfs", base_.string()})) {
      tmpfs_mounted_ = true;
      if (file_system_type(base_) == kTmpfsMagic) {
        root_ = base_;
        return;
      }
    }
    if (file_system_type("/dev/shm") != kTmpfsMagic) {
      skip_ = "no tmpfs can be mounted and /dev/shm is not a tmpfs";
      return;
    }
    root_ = fresh_dir("/dev/shm");
    shm_dir_ = root_;
  }

  void mount_fat() {
    const std::string fusefat = installed_program("fusefat");
    const std::string mkfs = installed_program("mkfs.vfat");
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
      skip_ = "/dev/fuse cannot be opened";
    else if (fusefat.empty())
      skip_ = "fusefat is not installed (Debian package fusefat)";
    else if (mkfs.empty())
      skip_ = "mkfs.vfat is not installed (Debian package dosfstools)";
    if (!skip_.empty()) return;
    base_ = fresh_dir(std::filesystem::temp_directory_path());
    const std::filesystem::path image = base_ / "fat.img";
    root_ = base_ / "mnt";
    std::filesystem::create_directory(root_);
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 32u << 20);
    if (!run_quietly({mkfs, image.string()})) {
      skip_ = "mkfs.vfat could not make a FAT image";
      return;
    }
    // Names and attributes not kept by the kernel (entry_timeout=0,
    // attr_timeout=0): with the default second a node can find a name as
    // it stood before another node's rename.
    if (!run_quietly({fusefat, "-o", "rw+,entry_timeout=0,attr_timeout=0", image.string(), root_.string()}) ||
        file_system_type(root_) != kFuseMagic) {
      skip_ = "fusefat could not mount the FAT image";
      return;
    }
    mounted_ = true;
  }

  // A mount still in use (a child that has not let go yet) is asked again
  // for up to five seconds.
  void unmount() {
    const std::string fusermount =
        !installed_program("fusermount").empty() ? installed_program("fusermount") : installed_program("fusermount3");
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (run_quietly({fusermount, "-u", root_.string()})) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  DiskKind kind_;
  std::filesystem::path base_;
  std::filesystem::path root_;
  std::string skip_;
  std::filesystem::path shm_dir_;
  bool mounted_ = false;
  bool tmpfs_mounted_ = false;
};

}  // namespace zolt::testing
