// Another user of the test's files, in a process of its own (a forked child, with its own
// client of the engine): what one process holds, another must meet. The child starts by
// running `start`, which opens what it needs and returns the step to run; at each request of
// the test it runs the step and answers the status the step returns. It ends when the test
// lets it go (Finish, or the object going away), and what it held goes with it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

namespace test_support {

class OtherProcess {
 public:
  using Step = std::function<int16_t()>;
  // The answer when the child could not start or run its step (it raised).
  static constexpr int16_t kNoAnswer = -1;

  explicit OtherProcess(const std::function<Step()>& start) {
    if (::pipe(requests_) != 0 || ::pipe(answers_) != 0) {
      ADD_FAILURE() << "no pipe for the other process";
      return;
    }
    child_ = ::fork();
    if (child_ == 0) Serve(start);
    ::close(requests_[0]);
    ::close(answers_[1]);
    EXPECT_GT(child_, 0) << "the other process was not started";
  }
  ~OtherProcess() { Finish(); }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  // Runs the step once in the other process and answers its status.
  int16_t Ask() {
    int16_t status = kNoAnswer;
    if (child_ <= 0) return status;
    EXPECT_EQ(::write(requests_[1], "s", 1), 1);
    EXPECT_EQ(::read(answers_[0], &status, sizeof status), static_cast<ssize_t>(sizeof status));
    return status;
  }

  // Lets the other process go and waits for its end.
  void Finish() {
    if (child_ <= 0) return;
    ::close(requests_[1]);
    int exitStatus = 0;
    ::waitpid(child_, &exitStatus, 0);
    ::close(answers_[0]);
    child_ = 0;
  }

 private:
  [[noreturn]] void Serve(const std::function<Step()>& start) {
    ::close(requests_[1]);
    ::close(answers_[0]);
    Step step;
    try {
      step = start();
    } catch (...) {
    }
    char request;
    while (::read(requests_[0], &request, 1) == 1) {
      int16_t status = kNoAnswer;
      try {
        if (step) status = step();
      } catch (...) {
      }
      (void)!::write(answers_[1], &status, sizeof status);
    }
    ::_exit(0);
  }

  int requests_[2] = {-1, -1};
  int answers_[2] = {-1, -1};
  pid_t child_ = 0;
};

}  // namespace test_support
