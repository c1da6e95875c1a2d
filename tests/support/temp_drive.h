// A temporary system directory mapped as drive C:, removed afterwards, with a
// FakeSystem around it. The executable is taken to live in the drive's root.
// Tests of the utilities and above hand `system` to set_util_system() or
// init_shared_utilities().
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/fake_system.h"

namespace zolt::testing {

// The directory, made before the FakeSystem's drive map is built on it.
struct TempRoot {
  std::filesystem::path root_;
};

class TempDrive : private TempRoot, public FakeSystem<> {
 public:
  TempDrive() : TempRoot{make_root()}, FakeSystem({{'C', root_.string()}}) {
    system.process.executable = (root_ / "ZOLT").string();
  }
  ~TempDrive() {
    std::error_code ec;
    // Read-only entries must not keep their directories alive.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
    std::filesystem::remove_all(root_, ec);
  }
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  // The system path of a path below the drive's root ("DOOR/FILE.TXT").
  std::string system_path(std::string_view relative = {}) const { return (root_ / relative).string(); }

  // Writes a system file (parent directories are made) with the given bytes.
  void write(std::string_view relative, std::string_view bytes) const {
    std::filesystem::path p = root_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
  }
  void make_dir(std::string_view relative) const { std::filesystem::create_directories(root_ / relative); }

  // The bytes of a system file, empty when it cannot be read.
  std::string read(std::string_view relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(std::string_view relative) const { return std::filesystem::exists(root_ / relative); }

 private:
  static std::filesystem::path make_root() {
    std::random_device random;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path p = base / ("zolt-drive-" + std::to_string(random()));
      if (std::filesystem::create_directory(p)) return p;
    }
    throw std::runtime_error("cannot make a temporary directory");
  }
};

}  // namespace zolt::testing
