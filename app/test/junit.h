#pragma once
// JUnit XML of a test run: a testsuite per file, a testcase per expectation, the failure text
// and the file's report in system-out, as CI systems and IDEs read it.
#include <string>
#include <vector>

#include "app/test/test_runner.h"

namespace xpromo::app {

std::string JUnitXml(const std::vector<TestFileResult>& results);

}  // namespace xpromo::app
