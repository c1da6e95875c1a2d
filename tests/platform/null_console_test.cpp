/*
 * Drives a NullConsole over two pipes, one feeding it raw key bytes and one collecting the text it
 * prints. The key tests feed bytes, drain the decoded keys and then ask whether the input has
 * ended. The stream tests hook a TextScreen to the console, so that shown text reaches it byte by
 * byte and goes out on present() or finish().
 */
#include "platform/console/null_console.h"
#include "support/case_name.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zolt {
namespace {

// A pipe standing for standard input, another for standard output.
class NullConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(in_), 0);
    ASSERT_EQ(pipe(out_), 0);
    // Without this, output() would block on an empty pipe, since the write end stays open during
    // the test.
    fcntl(out_[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    for (int fd : {in_[0], in_[1], out_[0], out_[1]})
      if (fd >= 0) close(fd);
  }
  void feed(std::string_view bytes) {
    ASSERT_EQ(write(in_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_input() {
    close(in_[1]);
    // Marks the end as closed, so that TearDown does not close the number a second time.
    in_[1] = -1;
  }
  // An extended key adds two entries, a 0 and then its scan code, so F-key bytes 00 3B come back
  // as {0, 59}.
  std::vector<int> keys(Keyboard& kb) {
    std::vector<int> got;
    while (kb.key_pressed()) got.push_back(kb.read_key());
    return got;
  }
  std::string output() {
    std::string s;
    char buf[512];
    ssize_t n;
    while ((n = read(out_[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
};

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};

class NullConsoleKeys : public NullConsoleTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(NullConsoleKeys, DecodesRawDosKeys) {
  NullConsole console(false, in_[0], out_[1]);
  feed(GetParam().bytes);
  EXPECT_EQ(keys(console), GetParam().keys);
}

// Strings holding a zero byte are built with an explicit length, because a plain literal would
// stop at the zero. A final zero without its scan code is not yet a key, so "q\0" yields only 'q'.
INSTANTIATE_TEST_SUITE_P(
    Cases, NullConsoleKeys,
    ::testing::Values(KeyCase{"Plain", "ab\r", {'a', 'b', 13}},
                      KeyCase{"FunctionKey", std::string("\0\x3B", 2), {0, 59}},
                      KeyCase{"MixedWithExtended", std::string("x\0\x44y\0\x48", 6), {'x', 0, 68, 'y', 0, 72}},
                      KeyCase{"ZeroScanCodeIsAKey", std::string("\0\0", 2), {0, 0}},
                      KeyCase{"LoneZeroWaitsForItsScanCode", std::string("q\0", 2), {'q'}},
                      KeyCase{"Escape", "\x1b", {27}}),
    testing::CaseName());

TEST_F(NullConsoleTest, ExtendedKeySplitAcrossWritesArrivesWhole) {
  NullConsole console(false, in_[0], out_[1]);
  feed(std::string("\0", 1));
  EXPECT_FALSE(console.key_pressed());
  feed("\x51");
  console.woke();  // the door's sleep on the input ended
  EXPECT_EQ(keys(console), (std::vector<int>{0, 81}));
}

// The end of input counts only once the buffered keys are read: with 'k' pending the console is
// not exhausted, and after it the wait handle becomes -1.
TEST_F(NullConsoleTest, EndOfInputStopsTheWaitHandle) {
  NullConsole console(false, in_[0], out_[1]);
  EXPECT_EQ(console.wait_handle(), in_[0]);
  feed("k");
  close_input();
  EXPECT_FALSE(console.exhausted());  // a key is still to be read
  EXPECT_EQ(keys(console), (std::vector<int>{'k'}));
  EXPECT_EQ(console.wait_handle(), -1);
  EXPECT_TRUE(console.exhausted());
}

TEST_F(NullConsoleTest, ReadsARegularFile) {
  char name[] = "/tmp/zolt_keysXXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // The open descriptor keeps the file alive without its name, so nothing is left behind if a
  // check fails.
  unlink(name);
  std::string script("1\0\x43", 3);
  ASSERT_EQ(write(fd, script.data(), script.size()), 3);
  // The write left the shared offset at the end, where the console would find no keys.
  lseek(fd, 0, SEEK_SET);
  NullConsole console(false, fd, out_[1]);
  EXPECT_EQ(keys(console), (std::vector<int>{'1', 0, 67}));
  EXPECT_EQ(console.wait_handle(), -1);
  EXPECT_TRUE(console.exhausted());
  close(fd);
}

TEST_F(NullConsoleTest, CallerOnStdioLeavesBothAlone) {
  NullConsole console(true, in_[0], out_[1]);
  feed("z");
  EXPECT_FALSE(console.key_pressed());
  EXPECT_EQ(console.wait_handle(), -1);
  EXPECT_FALSE(console.streams_text());
  TextScreen screen;
  console.finish(screen, true);
  EXPECT_EQ(output(), "");
}

// The screen as a program run writes it, with the console following it as
// the start-up wires them.
class NullConsoleStream : public NullConsoleTest {
 protected:
  // The callbacks hold the console by reference, so nothing may be shown on the screen once that
  // console is gone.
  void attach(NullConsole& console) {
    ASSERT_TRUE(console.streams_text());
    screen_.on_write = [this, &console](uint8_t b) { console.screen_byte(screen_, b); };
    screen_.on_clear = [this, &console] { console.screen_clearing(screen_); };
  }
  void show(std::string_view text) {
    for (char c : text) screen_.write_byte(static_cast<uint8_t>(c));
  }
  TextScreen screen_;
};

// Line ends become a single newline, blanks before them are dropped, and byte C4 goes out as the
// UTF-8 box line. The open prompt is held back until present() is called with true, and its
// trailing blank waits until more text follows on the line.
TEST_F(NullConsoleStream, WholeLinesGoOutWhenPresentedAndNothingRepeatsAtTheEnd) {
  NullConsole console(false, in_[0], out_[1]);
  attach(console);
  show("Usage: ZOLT\r\n\r\n\xC4x  \r\nPrompt? ");
  EXPECT_EQ(output(), "");  // nothing before the screen is presented
  console.present(screen_, false);
  EXPECT_EQ(output(), "Usage: ZOLT\n\n\u2500x\n");
  console.present(screen_, true);  // a key wait: the prompt too
  EXPECT_EQ(output(), "Prompt?");
  show("Y\r\n");
  console.finish(screen_, true);
  EXPECT_EQ(output(), " Y\n");  // the prompt's blank once its answer follows
}

// No present() comes first, so finish() alone must send the open text and add the newline.
TEST_F(NullConsoleStream, APromptLeftOpenGetsItsLineEndedAtTheEnd) {
  NullConsole console(false, in_[0], out_[1]);
  attach(console);
  show("Waiting");
  console.finish(screen_, false);
  EXPECT_EQ(output(), "Waiting\n");
}

}  // namespace
}  // namespace zolt
