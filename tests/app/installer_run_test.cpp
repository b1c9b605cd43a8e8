// The run from start to the completion screen, with scripted keys on the emulated display.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "app/installer_run.h"
#include "platform/posix/host.h"
#include "support/installer_file.h"
#include "support/temp_dir.h"

namespace {

// The first key's screen, kept as a copy because later output overwrites the display: 80 x 25
// cells of two bytes each, 4000 in all.
std::string screen_at_first_key;

// Called as keys are taken. Only index 0 is recorded, so the keys after the intro can't replace
// its picture.
void remember_screen(u32 index) {
    if (index == 0)
        screen_at_first_key.assign(reinterpret_cast<const char*>(display_cells()), 4000);
}

class InstallerRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform_reset_for_tests();
        ASSERT_TRUE(drive_map('C', drive.path().c_str()));
        // `installer` is a global that a run fills in and the tests read afterwards, so it has to
        // start fresh for each test.
        installer = InstallerRun{};
        screen_at_first_key.clear();
        keys_observe(remember_screen);
    }

    int run(const pack::Bytes& program, const std::string& keys) {
        write_file(path, program);
        // The member outlives this call, so the pointer handed over stays valid for the rest of
        // the test even when `keys` is bound to a temporary.
        script = keys;
        keys_use_script(reinterpret_cast<const u8*>(script.data()), u32(script.size()));
        keys_observe(remember_screen);
        char* argv[] = {path.data(), nullptr};
        int status = run_installer(1, argv);
        // A run can leave its payload file open; the tests repeat runs, so the handle is closed
        // here.
        if (installer.payload.file > 0) file_close(installer.payload.file);
        return status;
    }
    // Builds a payload with an empty file list. Tests of a damaged or absent payload call the
    // other overload with their own bytes.
    int run(const pack::HeaderFields& header, const std::string& keys) {
        return run(image_with_payload(20000, pack::payload_bytes(header, {})), keys);
    }

    static std::string row_text(int row) {
        std::string text;
        // A cell is a character byte followed by its attribute byte, so row 1, column 0 is at
        // offset 160 and its attribute at 161.
        for (int col = 0; col < 80; ++col) text += char(display_cells()[(row * 80 + col) * 2]);
        // Only trailing spaces go; a leading space stays in the result. In a blank row the search
        // gives npos, and npos + 1 wraps to 0, which yields "".
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // Checks all 80 columns, blank ones included. ASSERT leaves this helper at the first wrong
    // column, but the calling test goes on.
    static void expect_row_attr(int row, u8 attr) {
        for (int col = 0; col < 80; ++col)
            ASSERT_EQ(display_cells()[(row * 80 + col) * 2 + 1], attr) << "column " << col;
    }
    static void expect_normal_end_state() {
        EXPECT_TRUE(display().blink);
        EXPECT_FALSE(cursor_hidden(display()));
        u8 start, end;
        bios_get_cursor_shape(&start, &end);
        EXPECT_EQ(start, 6);
        EXPECT_EQ(end, 7);
    }

    TempDir dir;
    TempDir drive;
    std::string path = dir / "setup";
    std::string script;
};

// After the intro, Enter accepts the destination; the payloads here hold no files.
const std::string accept = "\r";

TEST_F(InstallerRunTest, TheIntroIsCopiedCellForCellWithTheCursorHidden) {
    pack::HeaderFields header = sample_header();
    run(header, " " + accept);
    // Without this stop, memcmp would read past an empty string if no key had been taken.
    ASSERT_EQ(screen_at_first_key.size(), 4000u);
    EXPECT_EQ(0, std::memcmp(screen_at_first_key.data(), header.intro_screen.data(), 4000));
}

TEST_F(InstallerRunTest, TheIntroLandsInMonochromeVideoMemoryInMode7) {
    display_reset(7);
    pack::HeaderFields header = sample_header();
    run(header, "\r" + accept);
    EXPECT_EQ(0, std::memcmp(screen_at_first_key.data(), header.intro_screen.data(), 4000));
}

TEST_F(InstallerRunTest, EscapeAtTheIntroEndsWithTheAbortedForm) {
    // No Enter follows in the script: Escape ends the run before the destination prompt.
    EXPECT_EQ(run(sample_header(), "\x1b"), exit_aborted);
    EXPECT_TRUE(installer.aborted);
    EXPECT_EQ(row_text(0), "");
    EXPECT_EQ(row_text(1), " The installation was aborted.");
    expect_row_attr(1, 0x1F);
    for (int row = 2; row < 25; ++row) EXPECT_EQ(row_text(row), "") << row;
    expect_normal_end_state();
}

TEST_F(InstallerRunTest, AnyOtherKeyEndsWithTheCompletionTextAndClosingText) {
    for (const char* key : {" ", "\r", "a", "\x08"}) {
        // The framework calls SetUp once per test, so each further turn resets the display, keys
        // and installer by hand.
        SetUp();
        EXPECT_EQ(run(sample_header(), key + accept), exit_installed) << int(key[0]);
        EXPECT_EQ(row_text(0), "");
        EXPECT_EQ(row_text(1), " Sample was installed.");
        expect_row_attr(1, 0x1F);
        // The closing text starts on row 2 at column 0; its "%" sequences stand as written.
        EXPECT_EQ(row_text(2), "First line 100%");
        EXPECT_EQ(row_text(3), "Second %s %d line");
        EXPECT_EQ(row_text(4), "");
        u8 col, row;
        bios_get_cursor_pos(&col, &row);
        EXPECT_EQ(col, 0);
        // Two lines of closing text fill rows 2 and 3, which leaves the cursor at the start of row
        // 4.
        EXPECT_EQ(row, 4);
        expect_normal_end_state();
    }
}

TEST_F(InstallerRunTest, AnExtendedKeyAtTheIntroIsTakenWhole) {
    // The explicit length 2 keeps the leading zero byte, where a plain C string would end. With
    // Enter the script holds three bytes: 0, 'H' and '\r'.
    EXPECT_EQ(run(sample_header(), std::string("\0H", 2) + accept), exit_installed);
    EXPECT_EQ(keys_script_taken(),
              3u); // had the scan code been left, the prompt would have taken it
    // An extended key whose scan code is Escape's code is still not Escape.
    EXPECT_EQ(run(sample_header(), std::string("\0\x1b", 2) + accept), exit_installed);
}

TEST_F(InstallerRunTest, EmptyTextsStillPaintRowOne) {
    pack::HeaderFields header = sample_header();
    header.completion_text = "";
    header.closing_text = "";
    EXPECT_EQ(run(header, " " + accept), exit_installed);
    EXPECT_EQ(row_text(1), "");
    expect_row_attr(1, 0x1F);
    EXPECT_EQ(row_text(2), "");
}

TEST_F(InstallerRunTest, TheFailureFormShowsTheFailureTextAndNoClosingText) {
    for (const char* failure : {"Sample was not installed.", ""}) {
        // The form is drawn directly from these fields, with no run and no keys; `not_installed`
        // selects it.
        installer = InstallerRun{};
        std::strcpy(installer.header.failure_text, failure);
        std::strcpy(installer.header.completion_text, "unused");
        std::strcpy(installer.header.closing_text, "never shown");
        installer.not_installed = true;
        show_completion(&installer);
        // An empty text leaves only blanks on the row, which row_text trims to "", so the
        // attribute check is what shows that the row was painted.
        EXPECT_EQ(row_text(1), failure[0] != '\0' ? std::string(" ") + failure : "");
        expect_row_attr(1, 0x4F);
        EXPECT_EQ(row_text(2), "");
        expect_normal_end_state();
    }
}

// The whole-file check finds the cut first; without it the header's own read does, and none of
// the header's texts can be trusted either way.
TEST_F(InstallerRunTest, AHeaderCutShortEndsWithTheIncompleteOrDamagedForm) {
    pack::Bytes payload = pack::payload_bytes(sample_header(), {});
    payload.resize(13 + 3000);
    for (bool checked : {true, false}) {
        whole_file_checked = checked;
        EXPECT_EQ(run(image_with_payload(20000, payload), ""), exit_not_installed);
        EXPECT_EQ(row_text(1), checked ? " The installation file is incomplete."
                                       : " The installation file is damaged.");
        expect_row_attr(1, 0x4F);
        EXPECT_EQ(row_text(2), "");
        EXPECT_EQ(keys_script_taken(), 0u);
    }
    whole_file_checked = true;
}

// With its trailing record, a file is checked while its intro is shown: a sound one goes on to the
// key, a changed one ends there with the damaged form, no key read. A file that ends with its end
// record (made before the record) goes on unchecked.
TEST_F(InstallerRunTest, TheWholeFileIsCheckedBeforeTheFirstKey) {
    pack::Bytes plain = image_with_payload(20000, pack::payload_bytes(sample_header(), {}));
    pack::Bytes sealed = plain;
    pack::append_file_check(sealed);
    pack::Bytes changed = sealed;
    changed[20000 + 13 + 10] ^= 1; // a letter of the title
    struct Case {
        const char* what;
        const pack::Bytes& program;
        int status;
        const char* row_1;
    };
    const Case cases[] = {
        {"sealed", sealed, exit_aborted, " The installation was aborted."},
        {"made before the record", plain, exit_aborted, " The installation was aborted."},
        {"changed", changed, exit_not_installed, " The installation file is damaged."},
    };
    for (const Case& c : cases) {
        installer = InstallerRun{};
        EXPECT_EQ(run(c.program, "\x1b"), c.status) << c.what;
        EXPECT_EQ(row_text(1), c.row_1) << c.what;
        EXPECT_EQ(keys_script_taken(), c.status == exit_aborted ? 1u : 0u) << c.what;
    }
}

// Nothing was installed, so the run must not end as if it had been (status 0): it says so on
// standard error, the screen untouched.
TEST_F(InstallerRunTest, WithoutAPayloadTheRunSaysSoAndEndsNotInstalled) {
    EXPECT_EQ(run(pack::Bytes(30000, 'x'), ""), exit_not_installed);
    EXPECT_FALSE(display().taken);
    EXPECT_TRUE(display().blink);
    EXPECT_FALSE(cursor_hidden(display()));
    EXPECT_EQ(row_text(0), "");
}

} // namespace
