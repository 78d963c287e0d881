#pragma once
// The file a fuzz target writes each input to: in $TMPDIR (else /tmp), named after the process
// so that several fuzzers can run side by side. scripts/test points TMPDIR at a memory file
// system, where the parsers' own writers (which flush to the medium) cost nothing.
#include <unistd.h>

#include <cstdlib>
#include <string>

inline std::string ScratchPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vembra-fuzz-" + name + "-" +
           std::to_string(::getpid());
}
