// Builds the sample data set: make_sample_data DIR [--registry FILE] [--templates DIR]
// [--sql-names FILE] [--parameters REPORTFILE]. With --parameters the global change
// program's parameter string for the data set is printed on standard output.
#include <cstring>
#include <iostream>
#include <string>

#include "tools/SampleData.h"

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::cerr << "usage: " << argv[0]
              << " DIR [--registry FILE] [--templates DIR] [--sql-names FILE]"
                 " [--parameters REPORTFILE]\n";
    return 2;
  }
  sampledata::Options options = sampledata::DefaultOptions();
  std::string reportFile;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--registry"))
      options.registryFile = argv[i + 1];
    else if (!std::strcmp(argv[i], "--templates"))
      options.templateDirectory = argv[i + 1];
    else if (!std::strcmp(argv[i], "--sql-names"))
      options.sqlNamesFile = argv[i + 1];
    else if (!std::strcmp(argv[i], "--parameters"))
      reportFile = argv[i + 1];
    else {
      std::cerr << "unknown option " << argv[i] << "\n";
      return 2;
    }
  }
  try {
    sampledata::BuildDataSet(argv[1], options);
    if (!reportFile.empty())
      std::cout << sampledata::ParameterString(options, "450415", reportFile) << "\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
