// A test fixture that runs the Qt windows backend under a script, as a user would click
// through it: a scratch folder holds the script and the log the backend writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "classlib/ui/QtUi.h"

class QtScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qtscript-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    setenv("MAROVELL_UI_LOG", (dir_ / "log").c_str(), 1);
  }
  void TearDown() override {
    if (previous_) ui::Install(std::move(previous_));
    std::filesystem::remove_all(dir_);
  }
  // Installs a Qt backend that follows these script lines.
  void Script(const std::string& lines) {
    std::ofstream(dir_ / "script") << lines;
    setenv("MAROVELL_UI_SCRIPT", (dir_ / "script").c_str(), 1);
    int argc = 0;
    previous_ = ui::Install(ui::MakeQtBackend(argc, nullptr));
  }
  // What the backend logged: every form, box, script step and answer, in order.
  std::string Log() const {
    std::ifstream in(dir_ / "log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
  std::unique_ptr<ui::Backend> previous_;
};
