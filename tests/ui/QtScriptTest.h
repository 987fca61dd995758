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
#include "tests/platform/TempDir.h"

class QtScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
    setenv("MAROVELL_UI_LOG", (dir_ / "log").c_str(), 1);
  }
  void TearDown() override {
    if (previous_) ui::Install(std::move(previous_));
  }
  // Installs a Qt backend that follows these script lines.
  void Script(const std::string& lines) {
    std::ofstream(dir_ / "script") << lines;
    setenv("MAROVELL_UI_SCRIPT", (dir_ / "script").c_str(), 1);
    int argc = 0;
    previous_ = ui::Install(ui::MakeQtBackend(argc, nullptr));
  }
  // What the backend logged: every form, box, script step and answer, in order.
  std::string Log() const { return test_support::Contents((dir_ / "log").string()); }

  test_support::TempDir temp_{"qtscript"};
  std::filesystem::path dir_;
  std::unique_ptr<ui::Backend> previous_;
};
