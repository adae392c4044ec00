// strict_dicom_server: the strict C-FIND server on 127.0.0.1, for trying the count by hand.
//
//   strict_dicom_server [--port=N] [--ae=TITLE] [--study-root-only] [--patient-root-only]
//                       [--hierarchical-only] [--patient-counts] [--final-status=HEX]
//
// Prints "listening on 127.0.0.1:PORT" and serves the sample objects until its standard input
// closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "strict_server.h"

int main(int argc, char** argv) {
  strictdicom::ServerConfig config;
  config.objects = strictdicom::SampleObjects();
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const std::string& name) { return arg.substr(name.size()); };
    if (arg.rfind("--port=", 0) == 0) port = std::stoi(value("--port="));
    else if (arg.rfind("--ae=", 0) == 0) config.aeTitle = value("--ae=");
    else if (arg == "--study-root-only") config.patientRoot = false;
    else if (arg == "--patient-root-only") config.studyRoot = false;
    else if (arg == "--hierarchical-only") config.relational = false;
    else if (arg == "--patient-counts") config.patientCounts = true;
    else if (arg.rfind("--final-status=", 0) == 0)
      config.finalStatus = static_cast<std::uint16_t>(std::stoul(value("--final-status="), nullptr, 16));
    else {
      std::cerr << "unknown argument: " << arg << "\n";
      return 2;
    }
  }
  try {
    strictdicom::Server server(config, port);
    std::cout << "listening on 127.0.0.1:" << server.Port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
