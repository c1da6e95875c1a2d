// A file system without no-replace renames or hard links, as FAT through
// FUSE is: both calls refuse with the errno values it is given and make
// nothing, and count how often they were asked. `meanwhile`, when set, runs
// once at the first refused rename: what another node does at that moment.
#pragma once

#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include "platform/dos/name_links.h"

namespace zolt::testing {

class RefusingNameLinks final : public NameLinks {
 public:
  explicit RefusingNameLinks(int rename_error = EINVAL, int link_error = EPERM)
      : rename_error_(rename_error), link_error_(link_error) {}
  int rename_no_replace(const std::string&, const std::string&) override {
    ++renames;
    if (meanwhile) std::exchange(meanwhile, nullptr)();
    return rename_error_;
  }
  int hard_link(const std::string&, const std::string&) override {
    ++links;
    return link_error_;
  }
  std::function<void()> meanwhile;
  int renames = 0;
  int links = 0;

 private:
  int rename_error_;
  int link_error_;
};

}  // namespace zolt::testing
