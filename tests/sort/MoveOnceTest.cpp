#include "tests/sort/PartTwoFixture.h"
