// The host's editor, script and validate commands on the product's editor
// (and, for validate, on two broken fixture components): the built host run
// as a child process, as a user runs it.

#include "../../Core/TestFixtures.h"
#include "HostTestSupport.h"
#include "PngPicture.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <sys/mount.h>
#include <sys/syscall.h>

using namespace hosttest;

namespace {

std::string viewFixture(const std::string& variant)
{
    return std::string(QUELLAN_VIEW_FIXTURES) + "/QuellanFixture-" + variant + ".so";
}

tul::png::CPicture readPicture(const std::filesystem::path& path)
{
    tul::png::CPicture picture;
    std::string error;
    EXPECT_TRUE(tul::png::readPng(path.string(), picture, error)) << error;
    return picture;
}

// The first frame of channel 1 above half scale; -1 for none.
long firstPeak(const AudioData& audio)
{
    for (long long frame = 0; frame < audio.frames(); ++frame)
        if (std::fabs(audio.samples[size_t(frame * audio.channels)]) > 0.5)
            return long(frame);
    return -1;
}

// At 1.0 and 1.25 the editor's picture has the editor's size and is the
// reviewed picture of the whole editor that the host harness draws of a
// component started at that scale
// (Tests/Component/Road/ProductDescriptionTest.cpp keeps both).
TEST(QuellanHostEditor, PicturesAtBothScalesAreTheHarnessPictures)
{
    TemporaryFolder folder;
    const struct {
        const char* scale;
        int width;
        int height;
        const char* fixture;
    } cases[] = {{"1.0", 440, 340, "ProductEditor100"}, {"1.25", 550, 425, "ProductEditor125"}};
    for (const auto& c : cases) {
        const std::filesystem::path out = folder / (std::string(c.fixture) + ".png");
        const HostRun run = runHost({"editor", "--scale", c.scale, out.string()}, folder);
        ASSERT_EQ(run.status, 0) << run.err;
        const tul::png::CPicture picture = readPicture(out);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_TRUE(picture.pixels == readPicture(testFixturesRoot() + "/UI/fixtures/" + c.fixture + ".png").pixels)
            << c.scale;
        std::filesystem::remove(out);
    }
    // No temporary file, no settings folder of the run.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{});
}

// The private copy of the user's settings holds what the plug-in reads: the
// files of the maker's folder and of the product's folder, in whatever order
// the folders list them, not another plug-in's folder nor a folder in the
// product's, however deep. A link to a file, out of the settings folder or
// not, is a link to the user's item in the copy, and so is each file of a
// product folder that is a link; a link to another folder is no item. The
// scale item is the host's, the user's left as it was. One warning names
// what cannot be read: a dangling link and a FIFO (never opened, which would
// wait for a writer). The run goes on. The copy is looked at while the host
// writes the warning into a pipe that the test has filled, where it waits.
TEST(QuellanHostEditor, ThePrivateSettingsCopyHoldsWhatThePluginReadsAndNamesWhatCannotBeRead)
{
    TemporaryFolder folder;
    TemporaryFolder temporary;
    const std::filesystem::path maker = folder / "config" / "Tulmera" / "Audio Plug-Ins";
    std::filesystem::path deepest = maker / "Quellan" / "sub";
    for (int depth = 0; depth < 20; ++depth)
        deepest /= "folder";
    std::filesystem::create_directories(deepest);
    std::ofstream(deepest / "item") << "kept by the user";
    std::filesystem::create_directories(maker / "Other");
    std::ofstream(maker / "Other" / "item") << "another plug-in's";
    std::filesystem::create_directories(folder / "outside");
    std::ofstream(folder / "outside" / "shared") << "shared";
    std::ofstream(maker / "aaa") << "first";
    std::filesystem::create_symlink(folder / "nowhere", maker / "mmm");
    std::filesystem::create_symlink(folder / "outside" / "shared", maker / "linked");
    std::filesystem::create_symlink(folder / "outside", maker / "Elsewhere");
    std::ofstream(maker / "Quellan" / "preset") << "the product's";
    std::ofstream(maker / "Quellan" / "ui-scale") << "the user's scale";
    ASSERT_EQ(mkfifo((maker / "Quellan" / "pipe").c_str(), 0600), 0);
    std::ofstream(maker / "zzz") << "last";
    const HostEnvironment userSettings("XDG_CONFIG_HOME", (folder / "config").string());
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());

    for (const bool productLinked : {false, true}) {
        if (productLinked) {
            std::filesystem::rename(maker / "Quellan", folder / "product");
            std::filesystem::create_directory_symlink(folder / "product", maker / "Quellan");
        }
        OutputPipe error;
        const int filled = fcntl(error.writeEnd(), F_GETFL);
        fcntl(error.writeEnd(), F_SETFL, filled | O_NONBLOCK);
        const std::string block(4096, '-');
        while (::write(error.writeEnd(), block.data(), block.size()) > 0) {
        }
        fcntl(error.writeEnd(), F_SETFL, filled);
        const std::string filler = std::string(size_t(error.heldBytes()), '-');
        HostStart start;
        start.error = error.writeEnd();
        const std::string base = folder.path().string() + ".run";
        const pid_t child = startHost({"editor", (folder / "e.png").string()}, base, start);
        ASSERT_TRUE(waitUntil([&] { return sleepsIn(child, {SYS_write}) || hasEnded(child); }));
        const std::vector<std::string> made = temporary.entries();
        ASSERT_EQ(made.size(), 1u);
        const std::filesystem::path copy = temporary / made[0] / "Tulmera" / "Audio Plug-Ins";
        std::vector<std::string> items;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(copy))
            items.push_back(entry.path().lexically_relative(copy).string());
        std::sort(items.begin(), items.end());
        // The host's scale item is written after the warning.
        EXPECT_EQ(items, (std::vector<std::string>{"Quellan", "Quellan/preset", "aaa", "linked", "zzz"}));
        EXPECT_EQ(readText(copy / "aaa"), "first");
        EXPECT_EQ(readText(copy / "zzz"), "last");
        EXPECT_EQ(readText(copy / "Quellan" / "preset"), "the product's");
        EXPECT_EQ(std::filesystem::is_symlink(copy / "Quellan" / "preset"), productLinked);
        if (productLinked) {
            EXPECT_EQ(std::filesystem::read_symlink(copy / "Quellan" / "preset"), maker / "Quellan" / "preset");
        }
        ASSERT_TRUE(std::filesystem::is_symlink(copy / "linked"));
        EXPECT_EQ(std::filesystem::read_symlink(copy / "linked"), maker / "linked");

        EXPECT_EQ(error.takeHeld(), filler);
        const HostRun run = finishHost(child, base);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(error.takeHeld(), "quellan-host: warning: the settings in " + maker.string() +
                                        " that cannot be read are left out of the private copy: Quellan/pipe (a "
                                        "FIFO) and mmm (No such file or directory)\n");
        EXPECT_TRUE(std::filesystem::exists(folder / "e.png"));
        EXPECT_EQ(readText(maker / "Quellan" / "ui-scale"), "the user's scale");
        EXPECT_EQ(temporary.entries(), std::vector<std::string>{});
    }
}

// An item too large for the copy is named with its size and where it does
// not fit: a file-size limit as a shell sets it (`ulimit -f`, SIGXFSZ at its
// default action) and, where the test may mount one, a small tmpfs as
// TMPDIR. A stop during the copy of a large item ends the host at the next
// block, by the signal; a file-size limit of 1 GiB bounds what a host that
// did not would write. Nothing is left in TMPDIR. The item is a sparse
// file, which takes no room of its own.
TEST(QuellanHostEditor, AnItemThatDoesNotFitOrAStopEndsThePrivateSettingsCopyLeavingNothing)
{
    TemporaryFolder folder;
    TemporaryFolder temporary;
    const std::filesystem::path product = folder / "Tulmera" / "Audio Plug-Ins" / "Quellan";
    std::filesystem::create_directories(product);
    const std::filesystem::path item = product / "big";
    std::ofstream(item).close();
    std::filesystem::resize_file(item, 3 << 20);
    std::ofstream(folder / "s.qs") << "wait 0.1\n";
    const HostEnvironment userSettings("XDG_CONFIG_HOME", folder.path().string());
    const HostEnvironment temporaryFolder("TMPDIR", temporary.path().string());
    const std::string base = folder.path().string() + ".run";
    const auto limitFiles = [](rlim_t bytes) {
        return [bytes] {
            const struct rlimit limit {bytes, bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        };
    };

    HostStart limited;
    limited.inChild = limitFiles(1 << 20);
    const HostRun overLimit = finishHost(startHost({"editor", (folder / "e.png").string()}, base, limited), base);
    EXPECT_EQ(overLimit.status, 1);
    // Sizes in ulimit -f's unit, as every line names its limit.
    EXPECT_EQ(overLimit.err, "quellan-host: the settings item " + item.string() +
                                 " (3072 KiB) does not fit the file-size limit of 1024 KiB (ulimit -f)\n");
    EXPECT_EQ(temporary.entries(), std::vector<std::string>{});

    // As root, or where the test has a mount namespace of its own.
    if (mount("tmpfs", temporary.path().c_str(), "tmpfs", 0, "size=1m") == 0) {
        const HostRun full = runHost({"script", (folder / "s.qs").string()}, folder);
        EXPECT_EQ(temporary.entries(), std::vector<std::string>{});
        umount(temporary.path().c_str());
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "quellan-host: the settings item " + item.string() +
                                " (3.0 MB) does not fit in TMPDIR (" + temporary.path().string() + ")\n");
    } else {
        std::printf("no tmpfs of the test's own (%s): a full TMPDIR is not tried\n", std::strerror(errno));
    }

    std::filesystem::resize_file(item, 4ull << 30);
    limited.inChild = limitFiles(1 << 30);
    const pid_t child = startHost({"editor", (folder / "e.png").string()}, base, limited);
    // The size of the item's copy; -1 while there is none.
    const auto copied = [&]() -> long long {
        for (const std::string& made : temporary.entries()) {
            std::error_code error;
            const auto size =
                std::filesystem::file_size(temporary / made / "Tulmera" / "Audio Plug-Ins" / "Quellan" / "big", error);
            if (!error)
                return (long long)size;
        }
        return -1;
    };
    ASSERT_TRUE(waitUntil([&] { return copied() >= 0 || hasEnded(child); }));
    kill(child, SIGINT);
    // A host that heeds the stop writes no more than the block it was in
    // when the signal came, and then removes the copy; one that does not
    // copies on to the limit (whose failure the stop's line would hide).
    const long long seen = copied();
    long long most = seen;
    while (!hasEnded(child)) {
        most = std::max(most, copied());
        usleep(1000);
    }
    EXPECT_LE(most, seen + (1 << 20)) << "the copy went on after the stop";
    const HostRun stopped = finishHost(child, base);
    EXPECT_EQ(stopped.signal, SIGINT) << stopped.err;
    EXPECT_EQ(stopped.err, "quellan-host: interrupted by SIGINT\n");
    EXPECT_EQ(temporary.entries(), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(folder / "e.png"));
}

// The user's settings are found as the plug-in finds them: XDG_CONFIG_HOME
// when it is an absolute path, else $HOME/.config, and with neither the home
// that the password database holds, never the current folder's .config,
// which each row holds with a FIFO that a copy from it would name.
TEST(QuellanHostEditor, TheUsersSettingsAreFoundWithoutHomeOrWithARelativeConfigHome)
{
    TemporaryFolder folder;
    for (const char* home : {"home", "work"}) {
        const std::filesystem::path product = folder / home / ".config" / "Tulmera" / "Audio Plug-Ins" / "Quellan";
        std::filesystem::create_directories(product);
        ASSERT_EQ(mkfifo((product / "pipe").c_str(), 0600), 0);
    }
    const std::string work = (folder / "work").string();
    const std::string homeSettings = (folder / "home" / ".config" / "Tulmera" / "Audio Plug-Ins").string();
    const struct {
        std::vector<std::string> environment; // what env sets or unsets
        std::string err;
    } cases[] = {
        {{"-u", "HOME", "-u", "XDG_CONFIG_HOME"}, ""},
        {{"-u", "XDG_CONFIG_HOME", "HOME="}, ""},
        {{"HOME=" + (folder / "home").string(), "XDG_CONFIG_HOME=.config"},
         "quellan-host: warning: the settings in " + homeSettings +
             " that cannot be read are left out of the private copy: Quellan/pipe (a FIFO)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"-C", work};
        arguments.insert(arguments.end(), c.environment.begin(), c.environment.end());
        arguments.insert(arguments.end(), {QUELLAN_HOST, "editor", "e.png"});
        HostStart start;
        start.program = "/usr/bin/env";
        const std::string base = folder.path().string() + ".run";
        const HostRun run = finishHost(startHost(arguments, base, start), base);
        EXPECT_EQ(run.status, 0) << c.environment[1];
        EXPECT_EQ(run.err, c.err) << c.environment[1];
        EXPECT_TRUE(std::filesystem::exists(folder / "work" / "e.png"));
        std::filesystem::remove(folder / "work" / "e.png");
    }
}

// A TMPDIR that is missing or no folder is named with its value, in the
// host's words; the plug-in's picture is not made.
TEST(QuellanHostEditor, ATmpdirThatCannotHoldThePrivateSettingsIsNamed)
{
    TemporaryFolder folder;
    std::ofstream(folder / "file") << "not a folder";
    std::ofstream(folder / "s.qs") << "wait 0.1\n";
    const struct {
        const char* temporary;
        const char* reason;
    } cases[] = {{"missing", "No such file or directory"}, {"file", "Not a directory"}};
    for (const auto& c : cases) {
        const std::string temporary = (folder / c.temporary).string();
        const HostEnvironment temporaryFolder("TMPDIR", temporary);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"editor", (folder / "e.png").string()},
              std::vector<std::string>{"script", (folder / "s.qs").string()}}) {
            const HostRun run = runHost(arguments, folder);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "quellan-host: cannot make a private settings folder in TMPDIR (" + temporary +
                                   "): " + c.reason + "\n");
        }
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"file", "s.qs"}));

    // A relative TMPDIR holds the copy too, which the plug-in finds: the
    // editor has the scale asked for.
    std::filesystem::create_directory(folder / "tmp");
    ASSERT_EQ(shellStatus("cd " + quoted(folder.path()) + " && TMPDIR=tmp " + quoted(QUELLAN_HOST) +
                          " editor --scale 1.25 e.png"),
              0);
    EXPECT_EQ(readPicture(folder / "e.png").width, 550);
    EXPECT_EQ(std::filesystem::is_empty(folder / "tmp"), true);
}

// The X11 back-end that cannot start says so in the host's own words, and
// the editor is pictured headless.
TEST(QuellanHostEditor, AnX11BackEndThatCannotStartIsNamedByTheHost)
{
    TemporaryFolder folder;
    const HostEnvironment noDisplay("DISPLAY", "");
    const HostRun run = runHost({"--window-system", "x11", "editor", (folder / "e.png").string()}, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::regex_match(run.err, std::regex("quellan-host: no [^\n]*; the windows stay headless\n")))
        << run.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "e.png"));
}

// The pixels of a picture with one rectangle left out (set to zero).
std::vector<uint8_t> pixelsOutside(const tul::png::CPicture& picture, int left, int top, int width, int height)
{
    std::vector<uint8_t> pixels = picture.pixels;
    for (int y = top; y < std::min(top + height, picture.height); ++y)
        std::fill_n(pixels.begin() + y * picture.getStride() + left * 4, std::min(width, picture.width - left) * 4,
                    uint8_t(0));
    return pixels;
}


// The factory preset "10 ms" sets the tens of milliseconds to 1 and nothing
// else: the editor shows the same as with that parameter set alone, but for
// the undo history panel (at 190, 308, 100 x 24): activating a preset is an
// undo step of its own, a host's parameter change is none.
TEST(QuellanHostEditor, ThePresetAndTheParameterItSetsGiveOnePicture)
{
    TemporaryFolder folder;
    const HostRun preset = runHost({"editor", "--preset", "10 ms", (folder / "preset.png").string()}, folder);
    ASSERT_EQ(preset.status, 0) << preset.err;
    const HostRun parameter = runHost({"editor", "--param", "ADelay3=1", (folder / "param.png").string()}, folder);
    ASSERT_EQ(parameter.status, 0) << parameter.err;
    const HostRun plain = runHost({"editor", (folder / "plain.png").string()}, folder);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const tul::png::CPicture byPreset = readPicture(folder / "preset.png");
    const tul::png::CPicture byParameter = readPicture(folder / "param.png");
    EXPECT_TRUE(pixelsOutside(byPreset, 190, 308, 100, 24) == pixelsOutside(byParameter, 190, 308, 100, 24));
    EXPECT_FALSE(byPreset.pixels == byParameter.pixels) << "the preset's undo step shows in the panel";
    EXPECT_FALSE(byPreset.pixels == readPicture(folder / "plain.png").pixels);
}

// The example script drags the tens-of-milliseconds knob up by 26 pixels
// (see its comments): the impulse at 44.1 kHz comes out at 9559 samples
// instead of 10000. Run twice, it writes the same bytes.
TEST(QuellanHostScript, TheExampleDragMovesTheImpulseAndRerunsGiveTheSameBytes)
{
    const double dragFactor = 0.05 * std::pow(0.02, 0.8);
    ASSERT_EQ(int(std::ceil((1.0 / 18.0) / dragFactor)), 26);
    const std::string example = testFixturesRoot() + "/../Tools/quellan-host/examples/ten-ms-drag.qs";
    std::vector<std::string> files;
    std::vector<std::string> contents[2];
    for (int run = 0; run < 2; ++run) {
        TemporaryFolder folder;
        const int status = shellStatus("cd " + quoted(folder.path()) + " && " + quoted(QUELLAN_HOST) + " script " +
                                       quoted(example) + " > log.txt 2>&1");
        ASSERT_EQ(status, 0) << readText(folder / "log.txt");
        std::filesystem::remove(folder / "log.txt");
        files = folder.entries();
        for (const std::string& name : files)
            contents[run].push_back(readText(folder / name));
        if (run == 0) {
            EXPECT_EQ(firstPeak(readAudio(folder / "before.wav")), 10000);
            EXPECT_EQ(firstPeak(readAudio(folder / "after.wav")), 9559);
        }
    }
    EXPECT_EQ(files, (std::vector<std::string>{"after.png", "after.wav", "before.png", "before.wav"}));
    EXPECT_TRUE(contents[0] == contents[1]);
}

// The preset manager's "+" under the bank list (at -43, 288, left of the
// editor, where the panel opens) names the new bank in a box on its own
// row: the screen while the name is edited and the screen once Escape has
// closed the box differ within one row of the list, 17 pixels high (the
// product's base font at scale 1), not over the list's 216. Rows where one
// or two pixels differ are left out: the window's anti-aliased corners
// change by a shade when their sector is drawn again.
TEST(QuellanHostScript, ANewBanksNameBoxCoversItsOwnRowOnly)
{
    TemporaryFolder folder;
    const HostEnvironment userSettings("XDG_CONFIG_HOME", (folder / "config").string());
    const std::filesystem::path editing = folder / "editing.png";
    const std::filesystem::path closed = folder / "closed.png";
    std::ofstream(folder / "s.qs") << "click @presets\nwait 0.5\nclick outside -43 288\nwait 0.5\nsnapshot "
                                   << editing.string() << " screen\nkey Escape\nwait 0.5\nsnapshot "
                                   << closed.string() << " screen\n";
    const HostRun run = runHost({"script", (folder / "s.qs").string()}, folder);
    ASSERT_EQ(run.status, 0) << run.err;
    const tul::png::CPicture before = readPicture(editing);
    const tul::png::CPicture after = readPicture(closed);
    ASSERT_EQ(before.pixels.size(), after.pixels.size());
    int top = before.height;
    int bottom = -1;
    for (int y = 0; y < before.height; ++y) {
        int differing = 0;
        for (int x = 0; x < before.width; ++x) {
            const size_t at = size_t(y) * size_t(before.getStride()) + size_t(x) * 4;
            differing += std::equal(&before.pixels[at + 1], &before.pixels[at + 4], &after.pixels[at + 1]) ? 0 : 1;
        }
        if (differing > 2) {
            top = std::min(top, y);
            bottom = y;
        }
    }
    ASSERT_GE(bottom, top) << "the box drawn";
    EXPECT_LE(bottom - top + 1, 17);
}

// Wrong invocations and scripts: one line, the exit status, and no file
// written or changed; a failed assert keeps what was written before it.
TEST(QuellanHostScript, WrongInvocationsAndScriptsSayWhatAndLeaveNoPartialFile)
{
    struct Case {
        // "SCRIPT" stands for the script's path, "OUT" for a picture's,
        // "FOLDER" for the test's folder.
        std::vector<std::string> arguments;
        const char* script;
        const char* error;
        int status;
    };
    const Case cases[] = {
        {{"editor"}, "", "editor needs one output picture (quellan-host editor OUT.png)", 2},
        {{"editor", "--scale", "1.5", "OUT"}, "", "--scale must be 0.8, 1.0 or 1.25, not \"1.5\"", 2},
        {{"editor", "--wait", "61", "OUT"}, "", "--wait must be from 0 to 60, not 61", 2},
        {{"editor", "--preset", "11 ms", "OUT"}, "", "the plug-in has no factory preset \"11 ms\"", 2},
        {{"editor", "missing/out.png"}, "", "cannot write missing/out.png: No such file or directory", 1},
        {{"editor", "FOLDER"}, "", "refusing to write the editor's picture into FOLDER: it is a folder, not a regular file",
         2},
        {{"editor", "FOLDER/out.jpg"}, "", "cannot tell the format of FOLDER/out.jpg from its name (.png)", 2},
        {{"editor", "/dev/stdout"}, "", "editor writes a file, not standard output", 2},
        {{"script", "SCRIPT"}, "jump 1 2\n", "SCRIPT:1: unknown command \"jump\"", 2},
        {{"script", "SCRIPT"}, "wait 30\nwait 30\nwait 0.5 extra\n", "SCRIPT:3: unexpected \"extra\"", 2},
        {{"script", "SCRIPT"}, "snapshot OUT\nmove 500 10\n",
         "SCRIPT:2: point 500 10 is outside the editor (440 x 340)", 2},
        {{"script", "SCRIPT"}, "snapshot OUT\nclick @time-panel.digit9\n",
         "SCRIPT:2: no view \"time-panel.digit9\" below the main window", 2},
        {{"script", "SCRIPT"}, "snapshot OUT\nset ADelay3 12\n", "SCRIPT:2: parameter ADelay3 takes", 2},
        {{"script", "SCRIPT"}, "preset 11 ms\n", "SCRIPT:1: the plug-in has no factory preset \"11 ms\"", 2},
        {{"script", "--rate", "100", "SCRIPT"}, "wait 1\n", "--rate must be from 8000 to 384000, not 100", 2},
        // The outputs a script may not write: itself (by any spelling), a
        // file another of its lines writes, a folder; and into a missing
        // folder, which no file can be written in.
        {{"script", "SCRIPT"}, "snapshot SCRIPT\n",
         "SCRIPT:1: refusing to write the picture of line 1 into SCRIPT: it is the script SCRIPT", 2},
        {{"script", "SCRIPT"}, "wait 0.1\nrender FOLDER/./s.qs 1\n",
         "SCRIPT:2: refusing to write the render of line 2 into FOLDER/./s.qs: it is the script SCRIPT", 2},
        {{"script", "SCRIPT"}, "snapshot OUT\nwait 0.1\nsnapshot FOLDER/./out.png\n",
         "SCRIPT:3: refusing to write the picture of line 1 and the picture of line 3 both into "
         "FOLDER/./out.png", 2},
        {{"script", "SCRIPT"}, "snapshot FOLDER\n",
         "SCRIPT:1: refusing to write the picture of line 1 into FOLDER: it is a folder, not a regular file", 2},
        {{"script", "SCRIPT"}, "snapshot OUT\nsnapshot FOLDER/out.jpg\n",
         "SCRIPT:2: cannot tell the format of FOLDER/out.jpg from its name (.png)", 2},
        {{"script", "SCRIPT"}, "snapshot OUT\nrender FOLDER/out.mp3 1\n",
         "SCRIPT:2: cannot tell the format of FOLDER/out.mp3 from its name (.wav, .bwf, .aif, .aiff, .aifc, .flac, .rf64 or .w64)", 2},
        {{"script", "SCRIPT"}, "render FOLDER/missing/out.wav 1\n",
         "SCRIPT:1: cannot write FOLDER/missing/out.wav: No such file or directory", 1},
        {{"script", "SCRIPT"}, "snapshot -\n", "SCRIPT:1: snapshot writes a file, not standard output", 2},
        {{"script", "SCRIPT"}, "render /dev/fd/1 1\n", "SCRIPT:1: render writes a file, not standard output", 2},
        // A script that cannot be read: as an input that cannot be.
        {{"script", "FOLDER/missing.qs"}, "", "cannot read FOLDER/missing.qs: No such file or directory", 1},
        {{"script", "FOLDER"}, "", "cannot read FOLDER: it is a folder", 1},
        // An empty name, as an unset shell variable gives, is a wrong
        // argument; an empty file is refused as an empty input to render is.
        {{"script", ""}, "", "the script's name is empty", 2},
        {{"script", "FOLDER/empty.qs"}, "", "cannot read FOLDER/empty.qs: it is empty", 1},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        const std::string script = (folder / "s.qs").string();
        const std::string picture = (folder / "out.png").string();
        // The names the table's words stand for, in a script, an argument
        // and (but for OUT, which the usage line has) a message.
        const auto named = [&](std::string text, bool out = true) {
            text = std::regex_replace(text, std::regex("SCRIPT"), script);
            text = std::regex_replace(text, std::regex("FOLDER"), folder.path().string());
            return out ? std::regex_replace(text, std::regex("OUT"), picture) : text;
        };
        const std::string text = named(c.script);
        if (!text.empty())
            std::ofstream(script) << text;
        const bool empty = c.arguments.back() == "FOLDER/empty.qs";
        if (empty)
            std::ofstream(folder / "empty.qs").flush();
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments)
            arguments.push_back(named(argument));
        const HostRun run = runHost(arguments, folder);
        EXPECT_EQ(run.status, c.status) << arguments[0] << " " << text;
        EXPECT_NE(run.err.find(named(c.error, false)), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(folder.entries(), text.empty() ? std::vector<std::string>(empty, "empty.qs")
                                                 : std::vector<std::string>{"s.qs"})
            << text;
        if (!text.empty()) {
            EXPECT_EQ(readText(script), text);
        }
    }
    TemporaryFolder folder;
    std::ofstream(folder / "s.qs") << "snapshot " << (folder / "one.png").string()
                                   << "\nassert ADelay3 5\nsnapshot " << (folder / "two.png").string() << "\n";
    const HostRun run = runHost({"script", (folder / "s.qs").string()}, folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quellan-host: " + (folder / "s.qs").string() + ":2: assert ADelay3: expected \"5\", got \"0\"\n");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"one.png", "s.qs"}));
}

// A script's word in a line is shown as a terminal can show it: its control
// characters and bytes that are not UTF-8 escaped (an escape sequence does
// not reach the terminal), its backslashes doubled (a word never reads as
// an escape), the characters that show nothing or turn the line's
// direction escaped (a byte order mark inside the text, as `cat a.qs b.qs`
// puts it, a zero-width or no-break space, a right-to-left override), a
// long word cut with its length, whatever line names it: the script's
// own, or one of the plug-in's answers to it. A byte order mark before the
// first line is no part of it. A file with a zero byte (audio, a picture, a
// program, or a text with one past its first block, which would end a
// number there) is no text script; standard input is read for "-".
TEST(QuellanHostScript, ScriptWordsAreShownEscapedAndCutAndBinaryFilesRefused)
{
    TemporaryFolder folder;
    const std::string script = (folder / "s.qs").string();
    const std::string megabyte(1 << 20, 'x');
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"\x1b[31mred\x1b[0m 1 2\n", ":1: unknown command \"\\x1B[31mred\\x1B[0m\""},
        // A backslash doubled: the four characters read apart from the escape.
        {"\\x1B[31mred 1 2\n", ":1: unknown command \"\\\\x1B[31mred\""},
        {"wait 0.1\nwait 0.1\n\xEF\xBB\xBFmove 1 2\n", ":3: unknown command \"\\uFEFFmove\""},
        {"mo\xE2\x80\x8Bve 1 2\n", ":1: unknown command \"mo\\u200Bve\""},
        {"move\xC2\xA0" "1 2\n", ":1: unknown command \"move\\u00A01\""},
        {"\xE2\x80\xAE" "evom 1 2\n", ":1: unknown command \"\\u202Eevom\""},
        {"click 1 2 \xC2\x9B""31m\n", ":1: unexpected \"\\u009B31m\""},
        {"\xff\xfe 1\n", ":1: unknown command \"\\xFF\\xFE\""},
        {"\xEF\xBB\xBFjump 1 2\n", ":1: unknown command \"jump\""},
        {megabyte + " 1 2\n", ":1: unknown command \"" + megabyte.substr(0, 64) + "\xE2\x80\xA6\" (1048576 bytes)"},
        {"wait " + std::string(100, '7') + "\n",
         ":1: seconds " + std::string(64, '7') + "\xE2\x80\xA6 (100 bytes) is out of range (0 to 60)"},
    };
    for (const auto& c : cases) {
        std::ofstream(script, std::ios::binary | std::ios::trunc) << c.text;
        const HostRun run = runHost({"script", script}, folder);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "quellan-host: " + script + c.error + "\n");
    }

    // The words that the plug-in's answers name (an assert's name is
    // checked as a set's), and the outputs' names: each line a few hundred
    // bytes, or a path's most.
    // An output's name longer than its folder takes is refused as it is
    // checked, before its format: a file that cannot be written (status 1).
    const struct {
        std::string text;
        std::string error;
        int status;
    } answered[] = {
        {"set " + megabyte + " 5\n",
         ":1: the plug-in has no parameter \"" + megabyte.substr(0, 64) +
             "\xE2\x80\xA6\" (1048576 bytes) (see quellan-host info)",
         2},
        {"set ADelay3 " + megabyte + "\n",
         ":1: parameter ADelay3 takes 0, 1, 2, 3, 4, 5, 6, 7, 8 or 9 (or @VALUE from 0 to 1), not \"" +
             megabyte.substr(0, 64) + "\xE2\x80\xA6\" (1048576 bytes)",
         2},
        {"preset " + megabyte + "\n",
         ":1: the plug-in has no factory preset \"" + megabyte.substr(0, 64) +
             "\xE2\x80\xA6\" (1048576 bytes) (see quellan-host info)",
         2},
        {"render " + megabyte + " 1\n", "\xE2\x80\xA6 (1048576 bytes): File name too long", 1},
    };
    for (const auto& c : answered) {
        std::ofstream(script, std::ios::binary | std::ios::trunc) << c.text;
        const HostRun run = runHost({"script", script}, folder);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err.substr(0, 200);
        EXPECT_LT(run.err.size(), 4096u + 400);
    }

    // A script's path, and an output's, shown escaped.
    const std::string odd = (folder / "s\x1b[31m\n.qs").string();
    std::ofstream(odd) << "jump 1 2\n";
    const HostRun oddScript = runHost({"script", odd}, folder);
    EXPECT_EQ(oddScript.err, "quellan-host: " + folder.path().string() + "/s\\x1B[31m\\x0A.qs:1: unknown command \"jump\"\n");
    std::filesystem::remove(odd);
    const HostRun oddOutput = runHost({"editor", (folder / "mis\nsing/e.png").string()}, folder);
    EXPECT_EQ(oddOutput.err,
              "quellan-host: cannot write " + folder.path().string() + "/mis\\x0Asing/e.png: No such file or directory\n");

    writeAudio(folder / "a.wav", rampAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100));
    std::ofstream(folder / "nul.qs", std::ios::binary)
        << "#" << std::string(4100, '-') << "\n" << std::string("wait 1\0junk\n", 12);
    const std::string picture = testFixturesRoot() + "/UI/fixtures/ProductEditor100.png";
    for (const std::string& binary :
         {(folder / "a.wav").string(), picture, std::string(QUELLAN_HOST), (folder / "nul.qs").string()}) {
        const HostRun run = runHost({"script", binary}, folder);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "quellan-host: cannot read " + binary + ": not a text script\n");
    }
    std::filesystem::remove(folder / "nul.qs");

    std::ofstream(script, std::ios::trunc) << "jump 1 2\n";
    const HostRun piped = runHost({"script", "-"}, folder, script);
    EXPECT_EQ(piped.status, 2);
    EXPECT_EQ(piped.err, "quellan-host: standard input:1: unknown command \"jump\"\n");
    // Standard input a folder, or closed (`<&-`): refused as a render's is.
    const HostRun fromFolder = runHost({"script", "-"}, folder, folder.path().string());
    EXPECT_EQ(fromFolder.status, 1);
    EXPECT_EQ(fromFolder.err, "quellan-host: cannot read standard input: it is a folder\n");
    HostStart closed;
    closed.closed = {STDIN_FILENO};
    const std::string base = folder.path().string() + ".run";
    const HostRun fromClosed = finishHost(startHost({"script", "-"}, base, closed), base);
    EXPECT_EQ(fromClosed.status, 1);
    EXPECT_EQ(fromClosed.err, "quellan-host: cannot read standard input: it is empty\n");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.wav", "s.qs"}));
}

// The editor's rows pass on the product and fail, named, on a component
// whose editor leaves a window behind and on one whose description has no
// main window.
TEST(QuellanHostValidate, TheEditorsRowsPassOnTheProductAndNameWhatFails)
{
    TemporaryFolder folder;
    const HostRun product = runHost({"validate"}, folder);
    EXPECT_EQ(product.status, 0) << product.out << product.err;
    for (const char* row : {"editor listed", "editor opens, cold", "editor opens, warm", "editor draws",
                            "editor closes clean", "two editors at once", "editor open while rendering"})
        EXPECT_TRUE(std::regex_search(product.out, std::regex(std::string("\n  ") + row + " +pass +[0-9.]+ ms\n")))
            << row << "\n" << product.out;
    const struct {
        const char* variant;
        const char* row;
        const char* detail;
    } cases[] = {
        {"leaky-editor", "editor closes clean", "left behind: \\+1 windows"},
        {"no-main-window", "editor opens, cold", "the editor does not open \\(status -10878, invalid parameter\\)"},
    };
    for (const auto& c : cases) {
        const HostRun run = runHost({"validate", "--plugin", viewFixture(c.variant)}, folder);
        EXPECT_EQ(run.status, 1) << c.variant << run.err;
        EXPECT_TRUE(std::regex_search(run.out, std::regex(std::string("\n  ") + c.row + " +FAIL +[0-9.]+ ms  " +
                                                          c.detail + "\n")))
            << c.variant << "\n" << run.out;
    }
}

} // namespace
