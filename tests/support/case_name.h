// Names for the cases of parameterised tests. Every case table has a `name`
// field; `CaseName` turns it into the last part of the test's name, and the
// PrintTo below prints it where gtest reports a failing case's parameter, so
// that listings and failures read "Pages/StatusPageTest.X/key_help" instead
// of a dump of the case's bytes.
//
//   INSTANTIATE_TEST_SUITE_P(Pages, StatusPageTest, ::testing::ValuesIn(kPages), CaseName());
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace zolt::testing {

// A case whose `name` field says what it checks.
template <typename Case>
concept NamedCase = requires(const Case& c) {
  {std::string_view(c.name)};
};

// `name` as gtest takes it in a test's name: letters, digits and '_' only.
inline std::string case_name_text(std::string_view name) {
  std::string out;
  for (char ch : name) {
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    out += plain ? ch : '_';
  }
  return out.empty() ? "_" : out;
}

template <NamedCase Case>
std::string name_of(const Case& c) {
  return case_name_text(c.name);
}

// A file's name, or other text, names itself.
inline std::string name_of(const std::string& text) { return case_name_text(text); }

// A plain number, such as a write limit or a seed, names itself.
template <typename Number>
requires std::is_arithmetic_v<Number> std::string name_of(Number n) { return std::to_string(n); }

// The cases of ::testing::Combine: their names joined by '_'.
template <typename First, typename... Rest>
std::string name_of(const std::tuple<First, Rest...>& parts) {
  return std::apply([](const First& first,
                       const Rest&... rest) { return (name_of(first) + ... + ("_" + name_of(rest))); },
                    parts);
}

// The name generator of INSTANTIATE_TEST_SUITE_P.
struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return name_of(info.param);
  }
};

}  // namespace zolt::testing

namespace zolt {
namespace {  // the test files' own namespace, where gtest looks for PrintTo

template <testing::NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace
}  // namespace zolt
