// The name of the processor a benchmark runs on, for its report.
#pragma once

#include <fstream>
#include <string>

// The processor's name, with its family and model where the name alone
// (as on many virtual machines) does not tell the generation.
inline std::string ProcessorName()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string name = "unknown processor", family, model;
    const auto value = [](const std::string& line) {
        const std::size_t from = line.find_first_not_of(" \t", line.find(':') + 1);
        return from == std::string::npos ? std::string() : line.substr(from);
    };
    for (std::string line; std::getline(cpuinfo, line) && line.find_first_not_of(" \t") != std::string::npos;) {
        if (line.rfind("model name", 0) == 0)
            name = value(line);
        else if (line.rfind("cpu family", 0) == 0)
            family = value(line);
        else if (line.rfind("model\t", 0) == 0)
            model = value(line);
    }
    return family.empty() ? name : name + " (family " + family + ", model " + model + ")";
}
