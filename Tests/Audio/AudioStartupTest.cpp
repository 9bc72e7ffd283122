// The product's shared description loads with the audio classes registered.

#include "../Startup/StartupTestSupport.h"

namespace tul::test {
namespace {

TEST(AudioStartup, LoadsTheProductsSharedDescriptionWithoutComplaint)
{
    ASSERT_NE(Application, nullptr);
    ASSERT_NE(CObject::SharedObject, nullptr);
    EXPECT_NE(CObject::SharedObject->getNamedChild(CString("audio")), nullptr);
    EXPECT_EQ(startupLog().startUpLinesContaining("attr not found"), std::vector<std::string>{});
    EXPECT_EQ(startupLog().startUpLinesContaining("Creating CObject"), std::vector<std::string>{});
}

} // namespace
} // namespace tul::test
