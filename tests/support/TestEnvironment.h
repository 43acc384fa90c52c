#pragma once

namespace TestSupport {

// Every test program runs in a home of its own (test-home/<program>), in a
// fixed time zone and locale, so that no test touches the real user's files,
// settings or Trash. Called first thing in main().
void useTestEnvironment(const char* program);

} // namespace TestSupport
