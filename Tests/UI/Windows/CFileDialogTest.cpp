/*
 * Drives file dialog requests from start to close with scripted answers in place of a user. A
 * request posts its start; one pump makes and runs the dialog, the next hands over the answer, and
 * the one after delivers the result event to the target. Tests therefore queue the answer before
 * the pump that runs the dialog and read received() only after the last. The dialog script, the
 * window system and FileDialog outlive a test, so the fixture clears the script and checks at the
 * end that no request, dialog or extra window is left.
 */
#include "../EditorTreeTestSupport.h"

#include "UI/Windows/CFileDialog.h"

using namespace tul;
using namespace tul::test;

namespace {

using Params = std::map<std::string, std::string>;

// A host window, a target in an editor tree and a listener of the result
// event "on-preset-load" (or "-save"); the dialogs answer from the script.
class CFileDialogTest : public CEditorTreeTest {
protected:
    void SetUp() override
    {
        CEditorTreeTest::SetUp();
        // Taken once the tree exists but before the host is made, so the count includes the
        // bridge's window and not the host's.
        windowBaseline = windows.getWindowCount();
        ASSERT_EQ(windows.createHostWindow({100, 100, 540, 440}, true, host, hostPane), 0);
        target = add(ui, "preset-manager");
        // The event's name doubles as the listener's name, which keeps the two listeners apart in
        // the tree.
        for (const char* event : {"on-preset-load", "on-preset-save"})
            addListener(event, target, event);
        dialogs.clearScript();
    }
    void TearDown() override
    {
        // A request needs three pumps to close, so four finish what a test left under way, such as
        // a dialog answered in its last line, before the counts are checked.
        for (int i = 0; i < 4; ++i)
            pump();
        EXPECT_EQ(FileDialog->getPendingCount(), 0);
        EXPECT_EQ(dialogs.getDialogCount(), 0);
        (void)windows.disposeWindow(host);
        // No anchor window left: only the bridge's, while its tree lives.
        EXPECT_EQ(windows.getWindowCount(), windowBaseline - (root ? 0 : 1));
        dialogs.clearScript();
        CEditorTreeTest::TearDown();
    }

    // Folder, extension and filter text are the same for every test. The return value is 0 or an
    // error whose text errorMessage() gives; numbered asks for the result form with a file count
    // and numbered keys.
    [[nodiscard]] unsigned long request(CFileDialog::CFileDialogMode mode, const char* event, const char* name = "",
                                        bool numbered = false)
    {
        return CFileDialog::createDialog(host, target, CString(event), mode, CString("."), CString(name), CString("cpf"),
                                         CString("Compressed preset files"), numbered);
    }
    // The result parameters of the one event received, without the
    // dispatcher's and the bridge's own.
    Params result() const
    {
        // ASSERT macros need a void function, so this only records the failure and the empty case
        // must return by itself before element 0 is read.
        EXPECT_EQ(received().size(), 1u);
        if (received().empty())
            return {};
        // A copy is stripped, so a test can still look up the removed keys in received().
        Params params = received()[0].params;
        for (const char* added : {"sender", "event-name", "listener", "listener-id", "listener-proc"})
            params.erase(added);
        return params;
    }

    CWindowSystem& windows = CWindowSystem::get();
    CNavDialogs& dialogs = CNavDialogs::get();
    int windowBaseline = 0;
    WindowRef host = 0;
    ControlRef hostPane = 0;
    CObject* target = nullptr;
};

TEST_F(CFileDialogTest, OpeningAFileAnswersAtALaterPumpThanTheDialogsCallback)
{
    dialogs.queueFile("/Users/a/Presets/Warm.cpf");
    ASSERT_EQ(request(CFileDialog::ModeOpen, "on-preset-load"), 0u);
    EXPECT_EQ(FileDialog->getPendingCount(), 1);
    pump(); // the start: the dialog is made and run
    EXPECT_EQ(dialogs.getDialogCount(), 1);
    EXPECT_TRUE(received().empty());
    pump(); // the user's answer reaches the callback, which bridges the result
    EXPECT_TRUE(received().empty()) << "never inside the callback";
    EXPECT_EQ(FileDialog->getPendingCount(), 1) << "answered, not yet closed";
    pump(); // the result runs on the target, and the request closes
    // The chosen path is cut after its last slash: the folder keeps that slash, the file name
    // keeps its extension, and the extension is given again without the dot.
    EXPECT_EQ(result(), (Params{{"path", "/Users/a/Presets/"}, {"filename", "Warm.cpf"}, {"extension", "cpf"}}));
    // result() drops these two keys, so they are read from the event itself.
    EXPECT_EQ(received()[0].params.at("sender"), "ui.preset-manager");
    EXPECT_EQ(received()[0].params.at("event-name"), "on-preset-load");
    EXPECT_EQ(FileDialog->getPendingCount(), 0);
}

TEST_F(CFileDialogTest, SavingAddsTheRequestsExtensionToATypedNameWithoutOne)
{
    // "Warm" has no extension and gets ".cpf"; "Warm.txt" keeps its own. "Warm." ends in a dot
    // with nothing after it, which counts as no extension, so ".cpf" is appended and two dots
    // remain.
    const struct {
        const char16_t* typed;
        const char* fileName;
        const char* extension;
    } cases[] = {{u"Warm", "Warm.cpf", "cpf"}, {u"Warm.txt", "Warm.txt", "txt"}, {u"Warm.", "Warm..cpf", "cpf"}};
    for (const auto& c : cases) {
        // The listeners live through all cases; without this, result() would find the previous
        // case's event as well.
        received().clear();
        dialogs.queueSave("/Users/a/Presets", c.typed);
        // The default name is in none of the expected results: what the user typed replaces it.
        ASSERT_EQ(request(CFileDialog::ModeSave, "on-preset-save", "Default name"), 0u);
        pump();
        pump();
        pump();
        EXPECT_EQ(result(), (Params{{"path", "/Users/a/Presets/"}, {"filename", c.fileName}, {"extension", c.extension}}))
            << c.fileName;
    }
}

TEST_F(CFileDialogTest, TheSaveDialogShowsTheFilterAndTheDefaultName)
{
    ASSERT_EQ(request(CFileDialog::ModeSave, "on-preset-save", "Preset 1"), 0u);
    pump(); // started; no answer queued, so the dialog stays open
    ASSERT_EQ(dialogs.getDialogs().size(), 1u);
    const NavDialogRef dialog = dialogs.getDialogs()[0];
    CNavDialogOptions options;
    ASSERT_TRUE(dialogs.getOptions(dialog, options));
    // The filter line is put together from the request's description and extension: "Compressed
    // preset files" and "cpf" give "Compressed preset files (*.cpf)".
    EXPECT_EQ(options.popupItems, std::vector<std::u16string>{u"Compressed preset files (*.cpf)"});
    // The default name is shown as given; an extension is added only to the answer.
    EXPECT_EQ(options.saveFileName, u"Preset 1");
    EXPECT_EQ(options.modality, WindowCodes::ModalityAppModal);
    EXPECT_EQ(options.optionFlags, CNavDialogs::DontAddTranslateItems);
    // Answer it now, so that it closes.
    dialogs.queueCancel();
    // This run takes the queued cancel. The teardown's pumps then carry it through, without which
    // the request would still be pending at its check.
    ASSERT_EQ(dialogs.run(dialog), 0);
}

TEST_F(CFileDialogTest, CancellingSendsEmptyValuesInEitherForm)
{
    dialogs.queueCancel();
    ASSERT_EQ(request(CFileDialog::ModeOpen, "on-preset-load"), 0u);
    pump();
    pump();
    pump();
    EXPECT_EQ(result(), (Params{{"path", ""}, {"filename", ""}, {"extension", ""}}));
    received().clear();
    dialogs.queueCancel();
    ASSERT_EQ(request(CFileDialog::ModeOpen, "on-preset-load", "", true), 0u);
    pump();
    pump();
    pump();
    // Even a cancelled request reports one file in the numbered form, with empty values under
    // number 1, while the folder key stays without a number.
    EXPECT_EQ(result(), (Params{{"path", ""}, {"filecount", "1"}, {"filename1", ""}, {"extension1", ""}}));
}

TEST_F(CFileDialogTest, TheOpenDialogListsFoldersAndFilesOfTheExactExtension)
{
    // The flag marks a folder. Folders pass whatever they are called, as "Sub.cpf" does; of the
    // files, "a.CPF" fails by its case, "a" has no extension and "a.cpf.bak" ends in another one.
    dialogs.setItems({{"/Users/a/Presets", true},
                      {"/Users/a/a.cpf", false},
                      {"/Users/a/a.CPF", false},
                      {"/Users/a/a", false},
                      {"/Users/a/a.cpf.bak", false},
                      {"/Users/a/Sub.cpf", true}});
    dialogs.queueCancel();
    ASSERT_EQ(request(CFileDialog::ModeOpen, "on-preset-load"), 0u);
    pump();
    EXPECT_EQ(dialogs.getListed(), (std::vector<std::string>{"/Users/a/Presets", "/Users/a/a.cpf", "/Users/a/Sub.cpf"}));
    // The dialogs object is shared, so the items are removed again for the tests that follow.
    dialogs.setItems({});
}

TEST_F(CFileDialogTest, ATargetWhoseTreeIsGoneGetsNothingAndTheRequestStillCloses)
{
    dialogs.queueFile("/Users/a/Presets/Warm.cpf");
    ASSERT_EQ(request(CFileDialog::ModeOpen, "on-preset-load"), 0u);
    // The tree goes before the first pump, so the target is already missing when the dialog
    // starts. The null root tells the teardown to expect one window fewer, the bridge's.
    root->release();
    root = nullptr;
    pump();
    pump();
    pump();
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(FileDialog->getPendingCount(), 0);
}

TEST_F(CFileDialogTest, ARequestThatFailsToStartLogsItsErrorAndClosesWithTheCancelResult)
{
    // Count stands for no injected failure: the last two rows fail through their mode alone, 7
    // being outside the modes the dialog knows.
    const struct {
        CFileDialog::CFileDialogMode mode;
        CWindowSystem::EOperation failing;
        const char* logged;
    } cases[] = {
        {CFileDialog::ModeOpen, CWindowSystem::EOperation::CreateOpenDialog, "Unable to create file opening dialog (error -108)."},
        {CFileDialog::ModeSave, CWindowSystem::EOperation::CreateSaveDialog, "Unable to create file saving dialog (error -108)."},
        {CFileDialog::ModeOpen, CWindowSystem::EOperation::RunDialog, "Unable to run file dialog (error -108)."},
        {CFileDialog::ModeOpen, CWindowSystem::EOperation::DialogOptions,
         "Unable to get file dialog creation options (error -108)."},
        {CFileDialog::ModeChoose, CWindowSystem::EOperation::Count, "Choose file dialog not implemented."},
        {CFileDialog::CFileDialogMode(7), CWindowSystem::EOperation::Count, "Invalid file dialog mode."},
    };
    for (const auto& c : cases) {
        received().clear();
        // Made anew in each pass, so a line logged by an earlier case cannot satisfy this one.
        CLogCapture log;
        if (c.failing != CWindowSystem::EOperation::Count)
            windows.failNext(c.failing, -108);
        ASSERT_EQ(request(c.mode, "on-preset-load"), 0u);
        // Two pumps are enough here, since no user's answer has to be waited for: the first fails
        // to start the dialog, the second delivers the empty result.
        pump();
        pump();
        EXPECT_TRUE(logged(log, c.logged)) << c.logged;
        EXPECT_EQ(result(), (Params{{"path", ""}, {"filename", ""}, {"extension", ""}})) << c.logged;
        EXPECT_EQ(FileDialog->getPendingCount(), 0) << c.logged;
        EXPECT_EQ(dialogs.getDialogCount(), 0) << c.logged;
    }
}

TEST_F(CFileDialogTest, AnAnchorThatCannotBeMadeFailsTheRequestAndStoresNothing)
{
    const int windowsBefore = windows.getWindowCount();
    // Either step can fail while the anchor is made, and both give the same message. The window
    // count shows that no half-made anchor stays behind.
    for (CWindowSystem::EOperation failing :
         {CWindowSystem::EOperation::CreateWindow, CWindowSystem::EOperation::InstallEventHandler}) {
        windows.failNext(failing, -108);
        // Unlike a start that fails later, this error comes back from the request call itself.
        const std::string message = errorMessage(request(CFileDialog::ModeOpen, "on-preset-load"));
        // rfind() from position 0 is a test for the beginning only, so more text may follow the
        // sentence.
        EXPECT_EQ(message.rfind("Unable to create new window (error -108).", 0), 0u) << message;
        EXPECT_EQ(FileDialog->getPendingCount(), 0);
        EXPECT_EQ(windows.getWindowCount(), windowsBefore);
    }
}

TEST_F(CFileDialogTest, AStartThatCannotBePostedIsReturnedAndLeavesNothingBehind)
{
    CEventQueue::getMainQueue().failNextPost(5);
    const std::string message = errorMessage(request(CFileDialog::ModeOpen, "on-preset-load"));
    EXPECT_EQ(message.rfind("Unable to post event to the queue (error 5).", 0), 0u) << message;
    // The request does not stay stored when its start was never posted; the teardown's window
    // count covers its anchor.
    EXPECT_EQ(FileDialog->getPendingCount(), 0);
}

} // namespace
