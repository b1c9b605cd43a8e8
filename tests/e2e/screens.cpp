// Shows one screen of the installer in the real terminal, for the tmux checks:
//   screens list | prompt | question | pager
// over the main screen's background, with blinking off as during an installation.
#include <cstring>

#include "dialogs/dialogs.h"
#include "platform/platform.h"
#include "screen/gauge.h"
#include "screen/screen.h"
#include "screen/window.h"
#include "viewer/file_browser.h"

// Paints the installer's background in text mode, then shows the one screen named by the argument,
// using the same window, dialog and viewer calls as the program. The order matters: platform_start
// comes first, and screen_ptr is set before the rows are filled. Without exactly one argument
// nothing is drawn and platform_finish gets 2.
int main(int argc, char** argv) {
    platform_start(argc, argv);
    if (argc != 2) return platform_finish(2);
    console_cursor(0);
    screen_ptr = video_memory(video_base());
    set_blink(0);
    fill_rows(0, 25, 0xB1, 0x07);
    put_row(0, "Screens of the installer", 0x1F);
    const char* which = argv[1];
    if (std::strcmp(which, "list") == 0) {
        Window* list = window_create(-1, 5, 70, 8, " The installed files ", 1);
        window_open(list);
        const char* names[] = {"README.TXT", "SETUP.EXE", "GAME.DAT"};
        for (const char* name : names) {
            // Names are padded to 13 columns and the description starts at column 14, so one
            // column stays free between them. Printing on row 7, the last of 8, and then scrolling
            // pushes earlier names upward.
            window_print(list, 0, 7, 0x0F, "%-13s", name);
            window_print(list, 14, 7, 0x07, "%s", "a file of the demo");
            window_scroll_up(list);
        }
        Window* progress = window_create(-1, 16, 70, 2, nullptr, 1);
        Gauge* file = gauge_add(progress, 2, 1, 30, 100);
        Gauge* total = gauge_add(progress, 37, 1, 30, 100);
        window_open(progress);
        window_print(progress, 2, 0, 0x0B, "%s", "Current file");
        window_print(progress, 37, 0, 0x0B, "%s", "Total");
        file->value = 100;
        total->value = 50;
        gauges_draw_all(progress);
        // Nothing above waits for input, so this keeps the picture up until a key arrives.
        console_read_key();
    } else if (std::strcmp(which, "prompt") == 0) {
        char destination[128];
        char drive;
        ask_destination("\\demo", destination, &drive);
    } else if (std::strcmp(which, "question") == 0) {
        ask_question("YNA", "C:\\DEMO\\README.TXT", "Overwrite this file [Yes/No/Always]? ");
    } else if (std::strcmp(which, "pager") == 0) {
        browse_file("C:\\README.TXT");
    }
    return platform_finish(0);
}
