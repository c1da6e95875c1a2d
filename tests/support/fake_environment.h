// An environment a test fills in.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace zolt {

class FakeEnvironment final : public Environment {
 public:
  // A name missing from vars gives nullopt while one set to an empty text gives that text, so the
  // two stay distinct.
  std::optional<std::string> get(const std::string& name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> vars;
};

}  // namespace zolt
