#pragma once
// A simulator card for the backup panel's tests: the "day" scenario (three recordings
// hours apart, each starting its own row) of two small channels, with a G-sensor event
// that protects the first recording's block. Made once per test program.
#include <string>

namespace vembra::test {

const std::string& PanelCardImage();
// The same recordings as a backup file (".sd").
const std::string& PanelBackupFile();

}  // namespace vembra::test
