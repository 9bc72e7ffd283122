/*
 * Runs the opener's "open-url" event and checks the command it would launch, which a recorder
 * takes as a list of arguments. The address is an attribute that is set beforehand and read when
 * the event runs. A refused or missing address is logged, while the event itself still returns 0.
 */
#include "../EditorTreeTestSupport.h"

#include "Platform/Launch/CURLLauncher.h"
#include "UI/Windows/CURLOpener.h"

using namespace tul;
using namespace tul::test;

namespace {

using Argv = std::vector<std::string>;

// The opener's launches recorded instead of run.
class CURLOpenerTest : public CEditorTreeTest {
protected:
    void SetUp() override
    {
        CEditorTreeTest::SetUp();
        CURLLauncher::setRecorder(&launched);
        opener = add(ui, "opener", "ui:url-opener");
    }
    void TearDown() override
    {
        // The recorder points to this fixture's vector, so it is removed before the vector goes; a
        // later launch would otherwise write to a dead object.
        CURLLauncher::setRecorder(nullptr);
        CEditorTreeTest::TearDown();
    }
    void open(const std::string& url)
    {
        ASSERT_EQ(opener->setRawAttribute(CString("url"), CString(url.c_str()), true), 0u);
        ASSERT_EQ(opener->runEvent(CString("open-url")), 0u);
    }

    std::vector<Argv> launched;
    CObject* opener = nullptr;
};

TEST_F(CURLOpenerTest, AWebAddressGoesToXdgOpenAsItsOneArgumentWithBlanksEscaped)
{
    open("https://example.org/a b?x=1&y=2");
    // The address is one element of an argument list and not part of a shell line, so "&" and "?"
    // stay as they are and only the blank becomes "%20".
    EXPECT_EQ(launched, (std::vector<Argv>{{"xdg-open", "https://example.org/a%20b?x=1&y=2"}}));
    open("https://example.org/a b?x=1&y=2");
    EXPECT_EQ(launched.size(), 2u) << "every event opens again";
}

TEST_F(CURLOpenerTest, OnlyHttpHttpsAndMailtoAreOpened)
{
    // An escape already present is not escaped again, and the scheme matches in either case and
    // keeps its spelling. "https" without a colon is refused, and so is a good address with a line
    // break in it.
    const struct {
        const char* url;
        const char* argument; // null: nothing launched
    } cases[] = {
        {"http://example.org/%20x", "http://example.org/%20x"},
        {"HTTPS://example.org/\\&", "HTTPS://example.org/\\&"},
        {"mailto:someone@example.org", "mailto:someone@example.org"},
        {"javascript:x", nullptr},
        {"ftp://example.org/x", nullptr},
        {"; rm -rf ~", nullptr},
        {"file:///etc/passwd", nullptr},
        {"https", nullptr},
        {"", nullptr},
        {"https://example.org/\nx", nullptr},
    };
    for (const auto& c : cases) {
        // Launches and log lines are both counted per case.
        launched.clear();
        CLogCapture log;
        open(c.url);
        if (c.argument) {
            EXPECT_EQ(launched, (std::vector<Argv>{{"xdg-open", c.argument}})) << c.url;
            EXPECT_TRUE(log.lines.empty()) << c.url;
        } else {
            EXPECT_TRUE(launched.empty()) << c.url;
            EXPECT_TRUE(logged(log, "Address not opened")) << c.url;
        }
    }
}

TEST_F(CURLOpenerTest, TheAddressIsSentInUTF8)
{
    CString url("https://example.org/caf");
    url.appendChar(0xE9);
    url.appendChar(0x20AC);
    ASSERT_EQ(opener->setRawAttribute(CString("url"), url, true), 0u);
    ASSERT_EQ(opener->runEvent(CString("open-url")), 0u);
    // 0xE9 becomes the two bytes C3 A9 and 0x20AC the three bytes E2 82 AC; unlike blanks, they
    // are passed without percent escapes.
    EXPECT_EQ(launched, (std::vector<Argv>{{"xdg-open", "https://example.org/caf\xC3\xA9\xE2\x82\xAC"}}));
}

TEST_F(CURLOpenerTest, AMissingAddressIsLoggedAndNothingIsLaunched)
{
    CLogCapture log;
    // The event is run directly because open() would set the attribute that has to be missing
    // here.
    ASSERT_EQ(opener->runEvent(CString("open-url")), 0u);
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(logged(log, "attr not found: url (string) // ui.opener"));
}

} // namespace
