#include "Platform/Sync/CSyncObject.h"
#include <gtest/gtest.h>
TEST(CSyncObject, IsReentrant) { tul::CSyncObject s; tul::CSyncKeeper a(s); tul::CSyncKeeper b(s); }
